// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

namespace volet {

inline constexpr char kTitreAide[] = "Aide pour le programme de gestion de volets";
// Short enough for one line in the box at 96 dpi, which wraps beyond half the screen's width.
inline constexpr char kCreditAPropos[] =
    "volet " VOLET_VERSION " — commande de volet roulant RS-232";
inline constexpr int kLargeurAideTwips = 9135;
inline constexpr int kHauteurAideTwips = 3195;

// The help window: a fixed-size window holding ZoneHelp, a read-only plain-text area
// that scrolls when the text is taller than it.
class FeuilleAide : public QWidget {
    Q_OBJECT
public:
    explicit FeuilleAide(QWidget* parent = nullptr);

    // Fills ZoneHelp with the help text and brings the window up.
    void montrer(const QString& texte);
    // The text as the file gave it, line ends LF CR.
    const QString& texte() const { return m_texte; }
    QPlainTextEdit* ZoneHelp() const { return m_ZoneHelp; }

private:
    QPlainTextEdit* m_ZoneHelp;
    QString m_texte;
};

} // namespace volet
