// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Cadre.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace volet {

Cadre::Cadre(const QString& legende, const GeometrieTwips& g, QWidget* parent)
    : QGroupBox(legende, parent)
    , m_geometrie(g)
    , m_hauteur(static_cast<float>(g.height))
{
    mesurer();
    appliquerEchelle();
}

void Cadre::mesurer()
{
    const QFontMetrics fm(font());
    m_hauteurLegende = fm.height();
    const int marge = fm.averageCharWidth();
    m_zoneLegende = title().isEmpty()
                        ? QRect()
                        : QRect(marge, 0, fm.horizontalAdvance(title()) + marge, fm.height());
}

void Cadre::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        mesurer();
}

void Cadre::setHauteur(float twips)
{
    if (twips == m_hauteur)
        return;
    const int avant = height();
    m_hauteur = twips;
    placerEnTwips(*this, m_geometrie, m_hauteur);
    // Only the strip that changed is repainted: the photo below shows through as the
    // panel shrinks, and nothing else flickers.
    if (height() != avant && parentWidget())
        parentWidget()->update(
            QRect(x(), y() + std::min(avant, height()), width(), std::abs(height() - avant)));
}

void Cadre::appliquerEchelle() { placerEnTwips(*this, m_geometrie, m_hauteur); }

void Cadre::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (autoFillBackground())
        p.fillRect(rect(), palette().color(QPalette::Window));

    // An etched line, dark then light, from the middle of the caption down.
    const QRect bord = rect().adjusted(0, m_hauteurLegende / 2, -2, -2);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(bord);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(bord.translated(1, 1));

    if (!m_zoneLegende.isEmpty()) {
        p.fillRect(m_zoneLegende, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(m_zoneLegende.translated(m_zoneLegende.x() / 2, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
    }
}

} // namespace volet
