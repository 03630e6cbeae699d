// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Feuille1, the main window, at the top of the house. The folders are floors, and a floor
// includes only the floors below it:
//   app        this window, start-up (main.cpp, Cablage), the report of uncaught errors
//   help       the help window and the About text
//   controls   the control kinds, placed in twips
//   shutter    the motion of the panel, the frames
//   serial     the port, the receive monitor, the journal of the line
//   common     what all of them share: 16-bit rounding, two-digit hex, twips, the layout
//              table, the signal pipe (Qt Core only)
//
// The window is two rooms. app/InterfaceFeuille1 builds what is seen: the typed control
// groups, from the layout table, with their menus, timer and focus order. Feuille1 holds the
// behaviour: it wires those controls to handlers named as the layout names their events
// (control_event; our own helpers are lowerCamel), and the handlers call the rules, which
// live in plain code:
//   Form_Load, Form_Activate, the ways out    here, with app/InitVar; Termine releases the port
//   Timer1_Timer, UpDown_Click                here -> shutter/Mouvement, shutter/Trame
//   the receive pass, RS232_Click, V24_Click  here -> serial/MoniteurReception
//   Aide_Click                                here -> help/FeuilleAide, help/TexteAide
//   the port itself                           serial/PortSerie (PortTermios on LigneSerie)
//   the status line, the line's boxes         here <- the port's etatLigneChange and
//                                             messages, worded by serial/EchecPort
//   the journal of what crossed the line      serial/Journal, fed by the handlers above
//
// One button press: "Ouverture" under shutter 1 -> UpDown_Click(0) -> appliquerCommande
// sets the motion (shutter/Mouvement) and trame() makes the four bytes (shutter/Trame) ->
// V24(0) shows them in hex -> PortSerie::output takes them whole, or not when the send
// buffer is full -> the journal says they went, or why not -> the sleeping Timer1 wakes,
// and Timer1_Timer moves Volet(0) one step every 50 ms until the motion is spent.
// One received byte: LigneSerie's read notifier -> PortSerie::donneesRecues -> passeReception
// (from the line's opening on) reads all that waits -> the journal takes the bytes ->
// MoniteurReception keeps the last four and gives their hex text when it changes ->
// V24(1) shows it within one screen frame.
#pragma once

#include "app/InterfaceFeuille1.h"
#include "common/Resultat.h"
#include "journal/Journal.h"
#include "serial/MoniteurReception.h"
#include "serial/PortSerie.h"
#include "shutter/Mouvement.h"
#include "shutter/PositionVolet.h"
#include "shutter/Trame.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace volet {

class FeuilleAide;
class LigneEtat;
class ValeurAccessible;

inline constexpr qint16 kNumeroPort = 1;
inline constexpr char kVitesse[] = "300";

// What the window knows besides its controls, as its handlers leave it.
struct EtatFeuille1 {
    EtatMouvement mouvement;
    MoniteurReception moniteur;
    qint16 ModeEssai = 0;
    QString FichierAide;
    QString Titre;
    // The receive pass runs from the line's opening on.
    bool receptionDemarree = false;
};

class Feuille1 : public QMainWindow {
    Q_OBJECT
public:
    // `arguments`: the command line without the program's name.
    Feuille1(PortSerie& port, QStringList arguments, QString cheminExecutable,
             QWidget* parent = nullptr);
    ~Feuille1() override;

    // The load handler: fills the state and opens COM1. Returns the error that must end
    // the program, if any; the window is then not to be shown.
    Resultat<void> Form_Load();
    // The command line's test word and the help file's path, into the state.
    void InitVar();
    // Releases the port; every way out goes through it, and so does the report of an error.
    // Always true: a port that fails to close never holds a way out back, yet "Quitter" and
    // "fin" end only on its word, as their handlers were written to.
    bool Termine();
    // The journal of the line, kept in this file from now on; a file that cannot be kept is
    // said on standard error and in the status bar, and the window goes on without it.
    void ouvrirJournal(const QString& chemin, qint64 tailleMax = Journal::kTailleMax);

    // What the window shows and what it knows, for whoever watches it work.
    const InterfaceFeuille1& ui() const { return m_ui; }
    const EtatFeuille1& etat() const { return m_etat; }
    const Journal& journal() const { return m_journal; }
    // The status bar's text: the port, its device and settings, and the line's state.
    QString etatLigne() const;
    // The line's state that text says, Ferme until the port is first set up.
    EtatLigne etatLigneCourant() const { return m_etatLigneCourant; }
    // Shutter 1's position and motion, as the panel and the flags leave them.
    const PositionVolet& positionVolet() const { return m_position; }
    // The device that stands for COM1, as it was named.
    QString peripherique() const { return m_port.peripherique(); }
    // Shows "fin", as the test word does at load: a later start had it.
    void montrerBoutonFin();

    // A command of shutter 1 from outside the window (`origine` says from where, for the
    // journal): what a press of its button does, but a frame the line cannot take is
    // refused in the returned sentence instead of a box.
    Resultat<void> commander(Commande commande, const QString& origine);

public Q_SLOTS:
    // The termination of the window (a signal from the system, the session ending).
    void Form_Terminate();

Q_SIGNALS:
    // A way out was taken: Termine has run and the program is to end with this status
    // (the application quits on it).
    void finDemandee(int code);
    // A message box was put up for the user (the lost port, the missing help file).
    void messageAffiche(const QString& texte);
    // An error that nothing here catches: it goes to the report of uncaught errors.
    void erreurNonRattrapee(const QString& message);
    // What is seen from outside may have changed: the shutter's position or motion, the
    // status bar, a display.
    void etatChange();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void UpDown_Click(int index);
    void RS232_Click(int index);
    void V24_Click(int index);
    void Aide_Click(int index);
    void QQ_Click();
    void Command1_Click();

private:
    void cablerControles();
    ResultatPort InitPort(qint16 port, const QString& vitesse);
    void Form_Activate();
    void Timer1_Timer();
    void reveillerTimer();
    void passeReception();
    Resultat<void> envoyerCommande(Commande commande, const QString& origine);
    // What a command that did not leave says, "volet 1 : fermeture — non envoyée : …".
    QString texteRefus(const TrameCommande& trame, Refus refus) const;
    void suivrePosition();
    void surEmissionRefusee(const QString& message);
    void Efface();
    QMessageBox* afficherErreur(const QString& message);
    void afficherBoiteLigne(const QString& message);
    void fermerBoiteLigne();
    void surPortPerdu(const QString& message);
    void surPortRetrouve(const QString& message);
    void afficherEtatLigne(EtatLigne etat, const QString& detail);
    void signalerJournal(const QString& message);
    QMessageBox* afficherMessage(QMessageBox::Icon icone, const QString& titre,
                                 const QString& texte);
    void finir(int code);

    PortSerie& m_port;
    QStringList m_arguments;
    QString m_cheminExecutable;

    InterfaceFeuille1 m_ui;
    std::unique_ptr<FeuilleAide> m_Feuille_Aide;
    LigneEtat* m_etatLigne = nullptr;
    ValeurAccessible* m_valeurVolet = nullptr;
    QPointer<QMessageBox> m_boiteLigne;
    Journal m_journal;

    EtatFeuille1 m_etat;
    PositionVolet m_position;
    // While a command from outside is sent: its refusal goes back to the caller, not to a box.
    bool m_commandeDuDehors = false;
    EtatLigne m_etatLigneCourant = EtatLigne::Ferme;
    bool m_activee = false;
    bool m_fini = false;
};

} // namespace volet
