// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Controles.h"

#include "commun/Twips.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace volet {

// Places controls given in twips and paints a frame, a hex display and a picture. placerEnTwips
// converts the four edges and takes sizes as their differences; Cadre keeps its height in twips
// and comes back to it from setHauteur and appliquerEchelle, so pixel rounding never builds up.
// Affichage fits its font again at each resize, Clic is an event filter that reports a left
// release inside its widget, and Image draws its pixmap scaled by the logical DPI over 96.
void placerEnTwips(QWidget& widget, const GeometrieTwips& g, float hauteur)
{
    const double dpiX = widget.logicalDpiX();
    const double dpiY = widget.logicalDpiY();
    const int x0 = twipsEnPixels(g.left, dpiX);
    const int x1 = twipsEnPixels(g.left + g.width, dpiX);
    const int y0 = twipsEnPixels(g.top, dpiY);
    const int y1 = twipsEnPixels(g.top + double(hauteur), dpiY);
    widget.setGeometry(x0, y0, x1 - x0, std::max(0, y1 - y0));
}

Cadre::Cadre(const QString& legende, const GeometrieTwips& g, QWidget* parent)
    : QGroupBox(legende, parent)
    , m_geometrie(g)
    , m_hauteur(static_cast<float>(g.height))
{
    appliquerEchelle();
}

void Cadre::setHauteur(float twips)
{
    // An equal height costs neither a new geometry nor a repaint.
    if (twips == m_hauteur)
        return;
    // In pixels, unlike m_hauteur: a change of a few twips can round to the same height, and then
    // nothing is repainted below.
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
    const QFontMetrics fm(font());
    // The 2 leaves room for the one-pixel pen and the shifted second line: 100 pixels wide, the
    // dark line covers columns 0 to 98 and the light one 1 to 99.
    const QRect bord = rect().adjusted(0, fm.height() / 2, -2, -2);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(bord);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(bord.translated(1, 1));

    if (!title().isEmpty()) {
        const int marge = fm.averageCharWidth();
        const QRect zone(marge, 0, fm.horizontalAdvance(title()) + marge, fm.height());
        // Wipes the line behind the caption, so it must come after both rectangles and before the
        // text.
        p.fillRect(zone, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(zone.adjusted(marge / 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title());
    }
}

void Affichage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Starts again from the application's font, not the current one, so that a display made wider
    // gets its larger letters back.
    QFont police = QApplication::font(this);
    const QString plusLarge = QStringLiteral(" DD DD DD DD");
    const qreal place = width() - 2 * margin();
    // Glyph widths do not scale linearly at small sizes: shrink step by step.
    for (int essai = 0; essai < 20 && place > 0; ++essai) {
        const qreal largeur = QFontMetricsF(police).horizontalAdvance(plusLarge);
        if (largeur <= place)
            break;
        // At least 3 % smaller each time, so that a ratio close to 1 still moves on.
        const qreal facteur = std::min(0.97, place / largeur);
        // A font set in pixels has a point size of -1.
        if (police.pointSizeF() > 0)
            police.setPointSizeF(police.pointSizeF() * facteur);
        else
            police.setPixelSize(std::max(1, int(police.pixelSize() * facteur)));
    }
    setFont(police);
}

Clic::Clic(QWidget* cible)
    : QObject(cible)
{
    cible->installEventFilter(this);
}

bool Clic::eventFilter(QObject* objet, QEvent* evenement)
{
    switch (evenement->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return true;
    case QEvent::MouseButtonRelease: {
        const auto* cible = static_cast<QWidget*>(objet);
        const auto* souris = static_cast<QMouseEvent*>(evenement);
        if (souris->button() == Qt::LeftButton &&
            cible->rect().contains(souris->position().toPoint()))
            Q_EMIT clique();
        return true;
    }
    default: return false;
    }
}

Image::Image(const QPixmap& image, QWidget* parent)
    : QWidget(parent)
    , m_image(image)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

QSize Image::tailleImage() const
{
    // 1.5 at 144 DPI: a picture 200 wide is drawn 300 wide.
    const double echelle = logicalDpiX() / kDpiReference;
    const QSize naturelle = m_image.deviceIndependentSize().toSize();
    return QSize(int(std::lround(naturelle.width() * echelle)),
                 int(std::lround(naturelle.height() * echelle)));
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(QPoint(0, 0), tailleImage()), m_image);
}

} // namespace volet
