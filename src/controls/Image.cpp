// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Image.h"

#include "common/Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace volet {

namespace {

// A picture box is a picture to a screen reader, not an empty client area.
QAccessibleInterface* fabriqueAccessible(const QString& classe, QObject* objet)
{
    if (classe == QLatin1String(Image::staticMetaObject.className()))
        if (auto* image = qobject_cast<Image*>(objet))
            return new QAccessibleWidget(image, QAccessible::Graphic);
    return nullptr;
}

} // namespace

namespace {

void commePng(QImageReader& lecteur)
{
    lecteur.setFormat("png");
    lecteur.setAutoDetectImageFormat(false);
}

} // namespace

Image::Image(const QString& cheminPng, QWidget* parent)
    : QWidget(parent)
    , m_chemin(cheminPng)
{
    QImageReader lecteur(cheminPng);
    commePng(lecteur);
    m_tailleNaturelle = lecteur.size().expandedTo(QSize(0, 0));
    // Once for the program, by the first control of its kind.
    [[maybe_unused]] static const bool fabrique =
        (QAccessible::installFactory(fabriqueAccessible), true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

const QPixmap& Image::image() const
{
    if (!m_chemin.isEmpty()) {
        // The same picture in two places is decoded once.
        if (!QPixmapCache::find(m_chemin, &m_image)) {
            QImageReader lecteur(m_chemin);
            commePng(lecteur);
            m_image = QPixmap::fromImage(lecteur.read());
            QPixmapCache::insert(m_chemin, m_image);
        }
        m_chemin.clear();
    }
    return m_image;
}

QSize Image::tailleImage() const
{
    const double echelle = logicalDpiX() / kDpiReference;
    return QSize(int(std::lround(m_tailleNaturelle.width() * echelle)),
                 int(std::lround(m_tailleNaturelle.height() * echelle)));
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(QPoint(0, 0), tailleImage()), image());
}

} // namespace volet
