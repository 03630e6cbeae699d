// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Feuille1, the main window, at the top of the house. The folders are floors, and a floor
// includes only the floors below it:
//   app        this window, start-up (main.cpp), the report of uncaught errors
//   help       the help window and the About text          shutter   motion, frames
//   controls   the control kinds, placed in twips          serial    the port, the monitor
//   common     what all of them share: 16-bit rounding, two-digit hex, twips, the layout
//              table, the signal pipe (Qt Core only)
//
// The window only wires controls to the rules, which live in plain code. Event handlers
// are named as the layout names them, control_event; our own helpers are lowerCamel.
//   Form_Load, Form_Activate, the ways out    here, with app/InitVar
//   Timer1_Timer, UpDown_Click                here -> shutter/Mouvement, shutter/Trame
//   the receive pass, RS232_Click, V24_Click  here -> serial/MoniteurReception
//   Aide_Click                                here -> help/FeuilleAide, help/TexteAide
//   the port itself                           serial/PortSerie (PortSerieQt on QSerialPort)
//   the status line, the line's boxes         here <- the port's etatLigneChange and
//                                             messages, worded by serial/EchecPort
//   the journal of what crossed the line      serial/Journal, fed by the handlers above
#pragma once

#include "common/Disposition.h"
#include "controls/Controles.h"
#include "serial/Journal.h"
#include "serial/MoniteurReception.h"
#include "serial/PortSerie.h"
#include "shutter/Mouvement.h"

#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QMessageBox;

namespace volet {

class FeuilleAide;

inline constexpr std::chrono::milliseconds kPeriodeTimer{50};
inline constexpr qint16 kNumeroPort = 1;
inline constexpr char kVitesse[] = "300";

class Feuille1 : public QMainWindow {
    Q_OBJECT
public:
    // `arguments`: the command line without the program's name.
    Feuille1(PortSerie& port, QStringList arguments, QString cheminExecutable,
             QWidget* parent = nullptr);
    ~Feuille1() override;

    // The load handler: fills the state and opens COM1. Returns the error that must end
    // the program, if any; the window is then not to be shown.
    std::optional<QString> Form_Load();
    void InitVar();
    bool Termine();

    Cadre* Volet(int index) const { return m_Volet(index); }
    Cadre* Frame1(int index) const { return m_Frame1(index); }
    Cadre* RS232(int index) const { return m_RS232(index); }
    Affichage* V24(int index) const { return m_V24(index); }
    Image* Picture1(int index) const { return m_Picture1(index); }
    QPushButton* UpDown(int index) const { return m_UpDown(index); }
    QPushButton* Command1() const { return m_Command1; }
    QTimer* Timer1() { return &m_Timer1; }
    FeuilleAide* Feuille_Aide() const;

    const EtatMouvement& etatMouvement() const { return m_mouvement; }
    const MoniteurReception& moniteur() const { return m_moniteur; }
    const QString& Titre() const { return m_Titre; }
    const QString& FichierAide() const { return m_FichierAide; }
    qint16 ModeEssai() const { return m_ModeEssai; }
    bool receptionDemarree() const { return m_receptionDemarree; }
    // The status bar's text: the port, its device and settings, and the line's state.
    QString etatLigne() const;
    // The journal of the line, kept in this file from now on; a file that cannot be kept is
    // said on standard error and in the status bar, and the window goes on without it.
    void ouvrirJournal(const QString& chemin, qint64 tailleMax = Journal::kTailleMax);
    const Journal& journal() const { return m_journal; }
    // What the status bar says of the journal; empty while all is well.
    QString etatJournal() const;

public Q_SLOTS:
    void UpDown_Click(int index);
    void RS232_Click(int index);
    void V24_Click(int index);
    void Aide_Click(int index);
    void QQ_Click();
    void Command1_Click();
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

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void creerControles();
    void creerMenus();
    QWidget* controle(Nom nom, int index) const;
    void appliquerEchelle();
    EchecPort InitPort(qint16 port, const QString& vitesse);
    void Form_Activate();
    void Timer1_Timer();
    void reveillerTimer();
    void passeReception();
    void Efface();
    QMessageBox* afficherErreur(const QString& message);
    void afficherBoiteLigne(const QString& message);
    void fermerBoiteLigne();
    void surPortPerdu(const QString& message);
    void surPortRetrouve(const QString& message);
    void afficherEtatLigne(EtatLigne etat, const QString& detail);
    void signalerJournal(const QString& message);
    QMessageBox* afficherMessage(QMessageBox* boite);
    void finir(int code);

    PortSerie& m_port;
    QStringList m_arguments;
    QString m_cheminExecutable;

    Groupe<Cadre, 2> m_Volet;
    Groupe<Cadre, 2> m_Frame1;
    Groupe<Image, 3> m_Picture1;
    Groupe<QPushButton, 7> m_UpDown;
    Groupe<Cadre, 2> m_RS232;
    Groupe<Affichage, 2> m_V24;
    QPushButton* m_Command1 = nullptr;
    QTimer m_Timer1;
    std::unique_ptr<FeuilleAide> m_Feuille_Aide;
    LigneEtat* m_etatLigne = nullptr;
    QPointer<QMessageBox> m_boiteLigne;
    QLabel* m_etatJournal = nullptr;
    Journal m_journal;

    EtatMouvement m_mouvement;
    MoniteurReception m_moniteur;
    qint16 m_ModeEssai = 0;
    QString m_FichierAide;
    QString m_Titre;
    bool m_receptionDemarree = false;
    bool m_fini = false;
};

} // namespace volet
