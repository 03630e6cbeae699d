// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Affichage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QStyle>

namespace volet {

namespace {

// A display is named once, for what it stands for; what it shows changes with every byte.
// A screen reader reads that as the display's text, and hears each change as the text's,
// so that it does not hear a new control each time. The in-process value is the text too.
class AffichageAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AffichageAccessible(Affichage* affichage)
        : QAccessibleWidget(affichage, QAccessible::StaticText)
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return texte();
        return QAccessibleWidget::text(t);
    }

    QString text(int debut, int fin) const override
    {
        return texte().mid(debut, fin < 0 ? -1 : fin - debut);
    }
    int characterCount() const override { return int(texte().size()); }
    // Read only, nothing to select, no caret.
    void selection(int, int* debut, int* fin) const override { *debut = *fin = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* debut, int* fin) const override
    {
        *debut = 0;
        *fin = characterCount();
        return {};
    }

private:
    QString texte() const { return static_cast<const QLabel*>(widget())->text(); }
};

QAccessibleInterface* fabriqueAccessible(const QString& classe, QObject* objet)
{
    if (classe == QLatin1String(Affichage::staticMetaObject.className()))
        if (auto* affichage = qobject_cast<Affichage*>(objet))
            return new AffichageAccessible(affichage);
    return nullptr;
}

} // namespace

Affichage::Affichage(const QString& texte, QWidget* parent)
    : QLabel(texte, parent)
{
    // Once for the program, by the first control of its kind.
    [[maybe_unused]] static const bool fabrique =
        (QAccessible::installFactory(fabriqueAccessible), true);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    setFixedSize(size());
    m_horloge.start();
    m_differe.setSingleShot(true);
    m_differe.setTimerType(Qt::PreciseTimer);
    connect(&m_differe, &QTimer::timeout, this, &Affichage::appliquer);
}

void Affichage::remplacer(const QString& texte, const QString& sens)
{
    // A click or a button: one paint, which does not hold back the stream that follows.
    m_differe.stop();
    m_enAttente.clear();
    // Without a meaning, the description is the tooltip again.
    if (sens != accessibleDescription())
        setAccessibleDescription(sens);
    changerTexte(texte);
}

void Affichage::montrer(const QString& texte)
{
    m_enAttente = texte;
    const qint64 attente = m_rythme.attente(m_horloge.elapsed());
    if (attente == 0) {
        m_differe.stop();
        appliquer();
    } else if (!m_differe.isActive()) {
        m_differe.start(int(attente));
    }
}

void Affichage::appliquer()
{
    m_rythme.fait(m_horloge.elapsed());
    changerTexte(m_enAttente);
}

void Affichage::changerTexte(const QString& texte)
{
    const QString avant = text();
    setText(texte);
    if (QAccessible::isActive() && texte != avant) {
        QAccessibleTextUpdateEvent evenement(this, 0, avant, texte);
        QAccessible::updateAccessibility(&evenement);
    }
}

void Affichage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (width() == m_largeurAjustee)
        return;
    m_largeurAjustee = width();
    setFont(policeAjustee(QApplication::font(this), width() - 2 * margin()));
}

QFont Affichage::policeAjustee(const QFont& base, qreal place)
{
    const auto largeur = [](const QFont& f) {
        return QFontMetricsF(f).horizontalAdvance(QStringLiteral(" DD DD DD DD"));
    };
    QFont police = base;
    if (const qreal pleine = largeur(base); pleine > place && place > 0) {
        // An advance scales with the pixel size: the size in proportion, in whole pixels,
        // which hinting lays out as such, and a pixel less where it rounded the text wider.
        police.setPixelSize(std::max(1, int(QFontInfo(base).pixelSize() * place / pleine)));
        if (largeur(police) > place && police.pixelSize() > 1)
            police.setPixelSize(police.pixelSize() - 1);
    }
    return police;
}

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
            if (c.isSurrogate() || !m_police.supportsCharacter(c))
                return false;
            const QList<quint32> un = m_police.glyphIndexesForString(QString(c));
            const QList<QPointF> avance = m_police.advancesForGlyphIndexes(un);
            if (un.size() != 1 || avance.size() != 1)
                return false;
            g = m_glyphes.insert(c.unicode(), {un[0], avance[0].x()});
        }
        index.append(g->index);
        positions.append(QPointF(largeur, 0));
        largeur += g->avance;
    }
    return true;
}

void Affichage::paintEvent(QPaintEvent* event)
{
    QList<quint32> index;
    QList<QPointF> positions;
    qreal largeur = 0;
    if (!glyphes(text(), index, positions, largeur)) {
        QLabel::paintEvent(event);
        return;
    }
    // Placed as the label places its own text: in the contents less the margin, aligned.
    const QRectF zone = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetricsF mesures(font());
    const QSizeF taille(largeur, mesures.height());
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
    QGlyphRun ligne;
    ligne.setRawFont(m_police);
    ligne.setGlyphIndexes(index);
    ligne.setPositions(positions);
    p.drawGlyphRun(QPointF(x, y + mesures.ascent()), ligne);
}

void Affichage::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_police = QRawFont();
        m_glyphes.clear();
    }
}

} // namespace volet
