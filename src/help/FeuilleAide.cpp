// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "FeuilleAide.h"

#include "common/Twips.h"
#include "controls/GeometrieTwips.h"
#include "help/TexteAide.h"

namespace volet {

// Builds a fixed-size help window and refills it at each request. The constructor sizes the window
// and its text area from twips at the logical DPI and puts in a first text, which montrer()
// replaces before it shows and raises the window. The text received is kept unchanged, while the
// area gets a version adapted for display.
FeuilleAide::FeuilleAide(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ZoneHelp(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("Feuille_Aide"));
    setWindowTitle(QString::fromUtf8(kTitreAide));
    setFixedSize(twipsEnPixels(kLargeurAideTwips, logicalDpiX()),
                 twipsEnPixels(kHauteurAideTwips, logicalDpiY()));

    m_ZoneHelp->setObjectName(QStringLiteral("ZoneHelp"));
    m_ZoneHelp->setReadOnly(true);
    m_ZoneHelp->setFrameShape(QFrame::NoFrame);
    m_ZoneHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_ZoneHelp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // It reads as a label: the window's own background, no edit caret.
    QPalette pal = m_ZoneHelp->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    m_ZoneHelp->setPalette(pal);
    // At 96 dpi a pixel is 15 twips: the area starts 8 pixels down, 609 wide and 201 high. The
    // last argument sets the height.
    placerEnTwips(*m_ZoneHelp, {0, 120, 9135, 3015}, 3015);
    m_ZoneHelp->setPlainText(QStringLiteral("Label1"));
}

void FeuilleAide::montrer(const QString& texte)
{
    m_texte = texte;
    m_ZoneHelp->setPlainText(texteAideAffichable(texte));
    m_ZoneHelp->setAccessibleName(windowTitle());
    show();
    raise();
    activateWindow();
}

} // namespace volet
