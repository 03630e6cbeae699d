// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Rythme.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QRawFont>
#include <QTimer>

namespace volet {

// A hex display. Its font is the system's, made smaller if need be so that the widest
// display, " DD DD DD DD", fits its width whatever the font and scale. It paints its own
// background, so that a change repaints it alone and not the frame under it. Its size is
// fixed, so that a new text asks for no new layout of the form. A screen reader knows it by
// its accessible name, whatever it shows, and reads what it shows as its text; its
// description says what that text means, where it is known, and is its tooltip otherwise.
class Affichage : public QLabel {
    Q_OBJECT
public:
    Affichage(const QString& texte, QWidget* parent);

    // Shows the text at once, dropping one that waits, with what it means ("volet 1 :
    // ouverture"), if that is known, as its description. Neither is announced: a screen
    // reader reads them when it comes to the display.
    void remplacer(const QString& texte, const QString& sens = {});
    // Shows the text within one screen frame: a stream of updates paints once a frame,
    // always ending on the last text.
    void montrer(const QString& texte);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void appliquer();
    void changerTexte(const QString& texte);
    // The base font, made smaller if need be so that the widest display fits `place` pixels.
    static QFont policeAjustee(const QFont& base, qreal place);

    Rythme m_rythme;
    // Each character's glyph and advance in the font, found once: the texts shown are made
    // of a few characters (hex digits and spaces), and a new text is then drawn without
    // being shaped. A text with a character the font lacks is drawn as a label draws it.
    // Measured against a plain QLabel, in the same rounds (scripts/mesurer.sh, 8 rounds):
    // at 30 bytes/s, 567.6 µs of CPU a byte, program and X server, against 682.5 (-17 %).
    struct Glyphe {
        quint32 index = 0;
        qreal avance = 0;
    };
    bool glyphes(const QString& texte, QList<quint32>& index, QList<QPointF>& positions,
                 qreal& largeur);
    QRawFont m_police;
    QHash<char16_t, Glyphe> m_glyphes;
    QElapsedTimer m_horloge;
    QTimer m_differe;
    QString m_enAttente;
    int m_largeurAjustee = -1;
};

} // namespace volet
