// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

namespace volet {

// The click of a frame or a label, which have none of their own: a press and a release
// of the left button inside the control, as a button has it.
class Clic : public QObject {
    Q_OBJECT
public:
    // Watches `cible`, and is owned by it.
    explicit Clic(QWidget* cible);

Q_SIGNALS:
    void clique();

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;
};

} // namespace volet
