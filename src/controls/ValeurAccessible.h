// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace volet {

class Annonce;

// A value from 0 to 100 that a control gives screen readers, with the description that says
// it: the control, a frame, is then heard as a progress bar (the accessible Value interface).
// Held as a child of the control.
class ValeurAccessible : public QObject {
    Q_OBJECT
public:
    explicit ValeurAccessible(QWidget* controle);

    int valeur() const { return m_valeur; }
    const QString& description() const { return m_description; }
    // Changes what is read when asked, and says nothing: a screen reader that hears every
    // step of a panel hears nothing else.
    void changer(int valeur, const QString& description);
    // Says it, the way Qt says a value change and a description change, which a screen
    // reader reads when it comes to the control; and has `phrase` spoken at once, since
    // neither change is spoken of a control that has no focus.
    void annoncer(const QString& phrase);

private:
    QWidget* m_controle;
    Annonce* m_annonce;
    int m_valeur = 0;
    QString m_description;
};

} // namespace volet
