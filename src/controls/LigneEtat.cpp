// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "LigneEtat.h"

#include <QEvent>
#include <QFontMetrics>

namespace volet {

LigneEtat::LigneEtat(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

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
    const qsizetype debut = m_aRaccourcir.isEmpty() ? -1 : m_ligne.indexOf(m_aRaccourcir);
    if (fm.horizontalAdvance(texte) > place && debut >= 0) {
        const QString avant = m_ligne.left(debut);
        const QString apres = m_ligne.mid(debut + m_aRaccourcir.size());
        const QString points = QStringLiteral("…");
        const int reste = place - fm.horizontalAdvance(avant + apres);
        texte = avant +
                (reste > fm.horizontalAdvance(points)
                     ? fm.elidedText(m_aRaccourcir, Qt::ElideMiddle, reste)
                     : points) +
                apres;
    }
    setText(fm.elidedText(texte, Qt::ElideRight, place));
}

} // namespace volet
