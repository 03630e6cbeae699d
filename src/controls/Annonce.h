// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

namespace volet {

// What a screen reader is to say of a part of the window that has no focus: a label of no
// size, known to screen readers as a notification, shown again with each sentence. Qt's
// accessibility bridge on Linux has no announcement of its own and sends a changed name or
// value without its new text; a notification that appears is what Orca, with its default
// settings, speaks of a control that has no focus ("notification Volet 1 : ouverture, 0 %").
// Nothing is seen on the screen.
class Annonce : public QLabel {
    Q_OBJECT
public:
    explicit Annonce(QWidget* parent);

    // Says the sentence, and keeps it as the notification's name until the next one.
    void dire(const QString& phrase);
};

} // namespace volet
