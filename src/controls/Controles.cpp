// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Controles.h"

#include "common/Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGlyphRun>
#include <QIconEngine>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>

#include <cmath>

namespace volet {

namespace {

// A display is named once, for what it stands for; what it shows changes with every byte and
// is its value, so that a screen reader does not hear a new control each time.
class AffichageAccessible : public QAccessibleWidget {
public:
    explicit AffichageAccessible(Affichage* affichage)
        : QAccessibleWidget(affichage, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // Read from the label at each request, so there is no second copy to keep in step. The
        // cast holds because the factory below builds this class for an Affichage alone.
        if (t == QAccessible::Value)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* fabriqueAccessible(const QString& classe, QObject* objet)
{
    if (classe == QLatin1String(Affichage::staticMetaObject.className()))
        if (auto* affichage = qobject_cast<Affichage*>(objet))
            return new AffichageAccessible(affichage);
    if (classe == QLatin1String(Image::staticMetaObject.className()))
        if (auto* image = qobject_cast<Image*>(objet))
            return new QAccessibleWidget(image, QAccessible::Graphic);
    // Null leaves the object to the other factories, Qt's own included.
    return nullptr;
}

// The static runs its lambda at the first call only, so the constructors of Affichage and Image
// can both call this without counting who came first.
void installerAccessibilite()
{
    static const bool installee = [] {
        QAccessible::installFactory(fabriqueAccessible);
        return true;
    }();
    Q_UNUSED(installee);
}

} // namespace

// Sizes are differences of rounded edges: at 96 DPI, left 22 and width 22 give edges 1 and 3, so 2
// pixels, where 22 twips alone would round to 1. The height comes from `hauteur`, not from
// g.height, and a negative one gives 0 pixels.
void placerEnTwips(QWidget& widget, const GeometrieTwips& g, float hauteur)
{
    const double dpiX = widget.logicalDpiX();
    const double dpiY = widget.logicalDpiY();
    const int x0 = twipsEnPixels(g.left, dpiX);
    const int x1 = twipsEnPixels(g.left + g.width, dpiX);
    const int y0 = twipsEnPixels(g.top, dpiY);
    const int y1 = twipsEnPixels(g.top + double(hauteur), dpiY);
    const QRect zone(x0, y0, x1 - x0, std::max(0, y1 - y0));
    // A control of fixed size stays so, at its new size.
    if (widget.minimumSize() == widget.maximumSize())
        widget.setFixedSize(zone.size());
    // After setFixedSize, since setGeometry keeps within the size limits: a fixed control would
    // otherwise move but keep its old size.
    widget.setGeometry(zone);
}

Cadre::Cadre(const QString& legende, const GeometrieTwips& g, QWidget* parent)
    : QGroupBox(legende, parent)
    , m_geometrie(g)
    , m_hauteur(static_cast<float>(g.height))
{
    m_legende.setTextFormat(Qt::PlainText);
    mesurer();
    appliquerEchelle();
}

// Fills the three caption fields that paintEvent reads. It runs at construction and at each change
// of font or style; an empty title leaves an empty zone, which paintEvent takes as no caption.
void Cadre::mesurer()
{
    const QFontMetrics fm(font());
    m_hauteurLegende = fm.height();
    const int marge = fm.averageCharWidth();
    m_zoneLegende = title().isEmpty()
                        ? QRect()
                        : QRect(marge, 0, fm.horizontalAdvance(title()) + marge, fm.height());
    m_legende.setText(title());
    // Lays the text out now, with the font that paintEvent will draw with, so that the first paint
    // does not have to.
    m_legende.prepare(QTransform(), font());
}

void Cadre::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        mesurer();
}

// The height is stored in twips before it is placed, so hauteur() returns just what was set,
// whatever the pixels rounded to. Shrinking from 50 to 30 pixels at y = 100 repaints the parent
// from 130 over 20 pixels.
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

// The order matters: background, the two lines, then the caption's patch, which cuts the gap in
// the top line. The base class is not called, so the style draws nothing of its own.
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
        const QSizeF taille = m_legende.size();
        // The zone starts one average character in and is one wider than the text; half of that
        // goes on each side. With a character of 6 and a caption of 60, the zone starts at 6, is
        // 66 wide, and the text starts at 9.
        p.drawStaticText(QPointF(m_zoneLegende.x() + m_zoneLegende.x() / 2.0,
                                 (m_zoneLegende.height() - taille.height()) / 2.0),
                         m_legende);
    }
}

Affichage::Affichage(const QString& texte, QWidget* parent)
    : QLabel(texte, parent)
{
    installerAccessibilite();
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    // Equal minimum and maximum sizes are also what placerEnTwips looks for to give the display a
    // new fixed size later.
    setFixedSize(size());
    m_horloge.start();
    m_differe.setSingleShot(true);
    m_differe.setTimerType(Qt::PreciseTimer);
    connect(&m_differe, &QTimer::timeout, this, &Affichage::appliquer);
}

void Affichage::remplacer(const QString& texte)
{
    // A click or a button: one paint, which does not hold back the stream that follows.
    m_differe.stop();
    m_enAttente.clear();
    changerTexte(texte);
}

// The latest text is always stored first. If the wait is 0 it is shown now; otherwise one timer is
// started and left to run, and texts that come meanwhile only replace the stored one. With a wait
// of 12 ms, B starts the timer, C overwrites B, and C alone is painted.
void Affichage::montrer(const QString& texte)
{
    m_enAttente = texte;
    const qint64 attente = m_rythme.attente(m_horloge.elapsed());
    if (attente == 0) {
        // A timer still pending would show the same text a second time.
        m_differe.stop();
        appliquer();
    } else if (!m_differe.isActive()) {
        m_differe.start(int(attente));
    }
}

// Reached from montrer directly or from the timer; both ways tell m_rythme the time of this paint,
// from which the next wait is worked out.
void Affichage::appliquer()
{
    m_rythme.fait(m_horloge.elapsed());
    changerTexte(m_enAttente);
}

void Affichage::changerTexte(const QString& texte)
{
    setText(texte);
    // The event is built only when an accessibility client is listening, so the stream does not
    // pay for it otherwise.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent evenement(this, texte);
        QAccessible::updateAccessibility(&evenement);
    }
}

void Affichage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Only the width decides the font; a change of height alone keeps it.
    if (width() == m_largeurAjustee)
        return;
    m_largeurAjustee = width();
    setFont(policeAjustee(QApplication::font(this), width() - 2 * margin()));
}

QFont Affichage::policeAjustee(const QFont& base, qreal place)
{
    // Both displays have the same size: the second takes the size the first found (0: the
    // base font fits), without loading and measuring the same sizes of the font again.
    static QHash<QString, int> trouvees;
    // Both the font and the width are in the key, since either one changes the size found.
    const QString cle = base.key() + QLatin1Char('/') + QString::number(place);
    QFont police = base;
    if (const auto t = trouvees.constFind(cle); t != trouvees.cend()) {
        if (*t > 0)
            police.setPixelSize(*t);
        return police;
    }
    const QString plusLarge = QStringLiteral(" DD DD DD DD");
    const auto largeur = [&plusLarge](const QFont& f) {
        return QFontMetricsF(f).horizontalAdvance(plusLarge);
    };
    // Stays 0 when the base font fits or there is no width to fit, which the lookup above reads as
    // leaving the font alone.
    int trouvee = 0;
    if (const qreal pleine = largeur(base); pleine > place && place > 0) {
        // In whole pixels, which hinting lays out as such: one guess in proportion, then a
        // pixel less at a time. Each size tried is a font loaded and measured.
        const int pixels = QFontInfo(base).pixelSize();
        // For 20 pixels, a full width of 120 and a place of 90, the first try is 15; if hinting
        // still makes it too wide, 14 follows.
        for (trouvee = std::max(1, int(pixels * place / pleine)); trouvee > 1; --trouvee) {
            police.setPixelSize(trouvee);
            if (largeur(police) <= place)
                break;
        }
        // Needed when the loop runs down to 1: its body stops before setting that size.
        police.setPixelSize(trouvee);
    }
    if (trouvees.size() >= 16) // a few screen scales and fonts at most, unless they churn
        trouvees.clear();
    trouvees.insert(cle, trouvee);
    return police;
}

// Appends to lists the caller passes empty. On false they may be half filled, and paintEvent then
// draws without them.
bool Affichage::glyphes(const QString& texte, QList<quint32>& index, QList<QPointF>& positions,
                        qreal& largeur)
{
    if (!m_police.isValid())
        m_police = QRawFont::fromFont(font());
    if (!m_police.isValid())
        return false;
    largeur = 0;
    for (const QChar c : texte) {
        auto g = m_glyphes.constFind(c.unicode());
        if (g == m_glyphes.cend()) {
            // Half of a surrogate pair is no character by itself, and a missing glyph needs
            // another font, which only full text layout looks for.
            if (c.isSurrogate() || !m_police.supportsCharacter(c))
                return false;
            const QList<quint32> un = m_police.glyphIndexesForString(QString(c));
            const QList<QPointF> avance = m_police.advancesForGlyphIndexes(un);
            if (un.size() != 1 || avance.size() != 1)
                return false;
            g = m_glyphes.insert(c.unicode(), {un[0], avance[0].x()});
        }
        index.append(g->index);
        // Each glyph starts where the advances before it end: advances of 4, 8 and 8 give 0, 4 and
        // 12, and a width of 20.
        positions.append(QPointF(largeur, 0));
        largeur += g->avance;
    }
    return true;
}

// Two ways to draw, one placement: glyph runs for texts the raw font can render one glyph per
// character, else a laid-out text kept in m_textes. Both set `taille`, and a non-null `texte`
// marks the second way.
void Affichage::paintEvent(QPaintEvent*)
{
    // Placed as the label places its own text: in the contents less the margin, aligned.
    const QRectF zone = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QList<quint32> index;
    QList<QPointF> positions;
    qreal largeur = 0;
    QStaticText* texte = nullptr;
    QSizeF taille;
    const QFontMetricsF mesures(font());
    if (glyphes(text(), index, positions, largeur)) {
        taille = QSizeF(largeur, mesures.height());
    } else {
        texte = m_textes.object(text());
        if (!texte) {
            texte = new QStaticText(text());
            texte->setTextFormat(Qt::PlainText);
            texte->prepare(QTransform(), font());
            m_textes.insert(text(), texte);
        }
        taille = texte->size();
    }
    // Swaps left and right for a right-to-left layout, so the tests below deal with real sides.
    const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = zone.left();
    if (a & Qt::AlignRight)
        x = zone.right() - taille.width();
    else if (a & Qt::AlignHCenter)
        x = zone.left() + (zone.width() - taille.width()) / 2;
    qreal y = zone.top() + (zone.height() - taille.height()) / 2;
    if (a & Qt::AlignTop)
        y = zone.top();
    else if (a & Qt::AlignBottom)
        y = zone.bottom() - taille.height();
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    if (texte) {
        p.drawStaticText(QPointF(x, y), *texte);
        return;
    }
    QGlyphRun ligne;
    ligne.setRawFont(m_police);
    ligne.setGlyphIndexes(index);
    ligne.setPositions(positions);
    // A glyph run is placed by its baseline, a static text by its top left corner, hence the
    // ascent here only.
    p.drawGlyphRun(QPointF(x, y + mesures.ascent()), ligne);
}

void Affichage::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Glyph indexes and advances mean nothing in another font, so all three go together; the next
    // paint fills them again. The setFont in resizeEvent comes through here too.
    if (event->type() == QEvent::FontChange) {
        m_police = QRawFont();
        m_glyphes.clear();
        m_textes.clear();
    }
}

Clic::Clic(QWidget* cible)
    : QObject(cible)
{
    cible->installEventFilter(this);
}

// True keeps the event from the widget. A double-click arrives as press, release, double-click,
// release, so it emits clique twice.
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

namespace {

// An icon of the style, made when it is first drawn.
class IconeDifferee : public QIconEngine {
public:
    // Only the pointer to the style is kept, so the style must outlive the icon.
    IconeDifferee(const QStyle* style, QStyle::StandardPixmap icone)
        : m_style(style)
        , m_icone(icone)
    {
    }
    void paint(QPainter* p, const QRect& zone, QIcon::Mode mode, QIcon::State etat) override
    {
        vraie().paint(p, zone, Qt::AlignCenter, mode, etat);
    }
    QPixmap pixmap(const QSize& taille, QIcon::Mode mode, QIcon::State etat) override
    {
        return vraie().pixmap(taille, mode, etat);
    }
    QSize actualSize(const QSize& taille, QIcon::Mode mode, QIcon::State etat) override
    {
        return vraie().actualSize(taille, mode, etat);
    }
    // The copy does not take the icon already made; it asks the style for its own when first
    // drawn.
    QIconEngine* clone() const override { return new IconeDifferee(m_style, m_icone); }

private:
    const QIcon& vraie()
    {
        if (m_vraie.isNull())
            m_vraie = m_style->standardIcon(m_icone);
        return m_vraie;
    }

    const QStyle* m_style;
    QStyle::StandardPixmap m_icone;
    QIcon m_vraie;
};

} // namespace

StyleVolet::StyleVolet(const QString& base)
    : QProxyStyle(base)
{
}

QIcon StyleVolet::standardIcon(StandardPixmap icone, const QStyleOption* option,
                               const QWidget* widget) const
{
    // The engine is given the base style, not this one: asking this one would come back here and
    // return another deferred icon, without end. The option and widget are not passed on for this
    // icon.
    if (icone == SP_ToolBarHorizontalExtensionButton)
        return QIcon(new IconeDifferee(baseStyle(), icone));
    return QProxyStyle::standardIcon(icone, option, widget);
}

namespace {

void commePng(QImageReader& lecteur)
{
    // With detection off, the reader tries the PNG format alone, whatever the file's name or
    // content.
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
    // Asks the reader for the size without decoding the picture. An unreadable file gives an
    // invalid size of -1 by -1, which becomes 0 by 0.
    m_tailleNaturelle = lecteur.size().expandedTo(QSize(0, 0));
    installerAccessibilite();
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

// Decodes at the first call, from paintEvent. A non-empty m_chemin means not loaded yet.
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
        // Cleared even when the read failed: the pixmap is then null and the file is not tried
        // again at each paint.
        m_chemin.clear();
    }
    return m_image;
}

// Uses the size read by the constructor, so a layout can ask for it without decoding. At 120 DPI
// the scale is 1.25, and 200 by 100 becomes 250 by 125.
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

LigneEtat::LigneEtat(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

// The line and its part to shorten are kept whole, because ajuster starts from them again at each
// new width or font; the label's own text may already be cut.
void LigneEtat::montrer(const QString& ligne, const QString& aRaccourcir)
{
    m_ligne = ligne;
    m_aRaccourcir = aRaccourcir;
    setToolTip(ligne);
    // A screen reader reads the whole line, not what the width left of it.
    setAccessibleName(ligne);
    ajuster();
}

// The label takes the width it is given, whatever its line: it never widens the window.
QSize LigneEtat::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void LigneEtat::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    ajuster();
}

void LigneEtat::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ajuster();
}

void LigneEtat::ajuster()
{
    const QFontMetrics fm(font());
    const int place = contentsRect().width() - 2 * margin();
    QString texte = m_ligne;
    // -1 when there is no part to shorten or the line does not hold it; the line is then cut at
    // its right end only. Of several matches, the first is shortened.
    const qsizetype debut = m_aRaccourcir.isEmpty() ? -1 : m_ligne.indexOf(m_aRaccourcir);
    if (fm.horizontalAdvance(texte) > place && debut >= 0) {
        const QString avant = m_ligne.left(debut);
        const QString apres = m_ligne.mid(debut + m_aRaccourcir.size());
        const QString points = QStringLiteral("…");
        // What the rest of the line leaves: with 200 pixels and 150 for the rest, the part is cut
        // in its middle to fit 50. If the ellipsis would not fit with room to spare, it stands for
        // the whole part.
        const int reste = place - fm.horizontalAdvance(avant + apres);
        texte = avant +
                (reste > fm.horizontalAdvance(points)
                     ? fm.elidedText(m_aRaccourcir, Qt::ElideMiddle, reste)
                     : points) +
                apres;
    }
    // Changes nothing when the text fits; otherwise the end is cut, as when the rest alone is too
    // wide.
    setText(fm.elidedText(texte, Qt::ElideRight, place));
}

} // namespace volet
