// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Feuille1, the main window. It only wires controls to the rules, which live in plain code:
//   load, activation, the ways out          Feuille1.cpp, with app/InitVar
//   Timer1 tick, UpDown clicks              Feuille1.cpp -> shutter/Mouvement, shutter/Trame
//   the receive pass, RS232/V24 clicks      Feuille1.cpp -> serial/MoniteurReception
//   Aide clicks                             help/FeuilleAide
//   the port itself                         serial/PortSerie (PortSerieQt on QSerialPort)
#pragma once

#include "app/Controles.h"
#include "serial/MoniteurReception.h"
#include "serial/PortSerie.h"
#include "shutter/Mouvement.h"

#include <QMainWindow>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QMessageBox;

namespace volet {

class FeuilleAide;

inline constexpr std::chrono::milliseconds kPeriodeTimer{50};

class Feuille1 : public QMainWindow {
    Q_OBJECT
public:
    // `arguments`: the command line without the program's name.
    Feuille1(PortSerie& port, QStringList arguments, QString cheminExecutable,
             QWidget* parent = nullptr);
    ~Feuille1() override;

    // The load handler: fills the state and opens COM1. Returns the error that must end
    // the program, if any; the window is then not to be shown.
    std::optional<QString> charger();
    void InitVar();
    bool Termine();

    Cadre* Volet(int index) const;
    Cadre* Frame1(int index) const;
    Cadre* RS232(int index) const;
    Affichage* V24(int index) const;
    Image* Picture1(int index) const;
    QPushButton* UpDown(int index) const;
    QPushButton* Command1() const { return m_Command1; }
    QTimer* Timer1() { return &m_Timer1; }
    FeuilleAide* Feuille_Aide() const;

    const EtatMouvement& etatMouvement() const { return m_mouvement; }
    const MoniteurReception& moniteur() const { return m_moniteur; }
    const QString& Titre() const { return m_Titre; }
    const QString& FichierAide() const { return m_FichierAide; }
    qint16 ModeEssai() const { return m_ModeEssai; }
    bool pollDemarre() const { return m_pollDemarre; }

public Q_SLOTS:
    void UpDown_Click(int index);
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

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void creerControles();
    void creerMenus();
    void appliquerEchelle();
    void Form_Activate();
    void Timer1_Timer();
    void reveillerTimer();
    void passeReception();
    void Efface();
    void surPortPerdu(const QString& message);
    void afficherMessage(QMessageBox* boite);
    void finir(int code);

    PortSerie& m_port;
    QStringList m_arguments;
    QString m_cheminExecutable;

    std::map<std::pair<QString, int>, QWidget*> m_controles;
    QPushButton* m_Command1 = nullptr;
    QTimer m_Timer1;
    std::unique_ptr<FeuilleAide> m_Feuille_Aide;

    EtatMouvement m_mouvement;
    MoniteurReception m_moniteur;
    qint16 m_ModeEssai = 0;
    QString m_FichierAide;
    QString m_Titre;
    bool m_pollDemarre = false;
    bool m_fini = false;
};

} // namespace volet
