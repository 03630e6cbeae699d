// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/ParametresLigne.h"
#include "serial/PortSerie.h"

#include <QFileSystemWatcher>
#include <QProcessEnvironment>
#include <QSerialPort>
#include <QTimer>

#include <optional>

#include <chrono>

namespace volet {

// The port on QSerialPort. COMn is the device that peripheriquePour() chooses, once, at the
// first open; a link to a device is followed, and the device itself is opened and locked.
// Names go to the system as the bytes they are. Before the device is touched, its lock
// files are read (a live holder keeps it, whatever wrote the lock), and a device that is
// another session's terminal is left alone. While open, the device is held exclusively:
// QSerialPort's lock file for programs that use lock files, and flock() for those that
// lock the descriptor.
// After a loss it tries again for as long as it runs: soon after each change in the folder
// that holds the device's name (one try per burst of changes), and on a slow timer in
// between, for what no event announces (a holder that lets go, rights set late).
class PortSerieQt final : public PortSerie {
    Q_OBJECT
public:
    // The system's environment, its bytes as they are, and the system's consoles.
    explicit PortSerieQt(QObject* parent = nullptr);
    explicit PortSerieQt(QProcessEnvironment environnement,
                         QStringList consoles = consolesDuSysteme(), QObject* parent = nullptr);
    ~PortSerieQt() override;

    void setCommPort(qint16 numero) override;
    std::optional<QString> setSettings(const QString& settings) override;
    std::optional<QString> setHandshaking(qint32 mode) override;
    void setInputLen(qint16 longueur) override;
    std::optional<QString> setPortOpen(bool ouvert) override;
    bool portOpen() const override;
    qint16 inBufferCount() const override;
    QByteArray input() override;
    bool output(const QByteArray& octets) override;
    qint64 octetsAbandonnes() const override { return m_abandonnes; }

    // The device as the user or the choice named it, and the one it leads to.
    QString peripherique() const override;
    QString peripheriqueReel() const;
    // The serial ports the system lists.
    static QList<PortPresent> portsPresents();
    // Bytes written and not yet on the line: ours, then the driver's.
    qint64 octetsEnAttenteDEmission() const;

    // The buffers the port is created with: what arrives beyond a full receive buffer
    // waits in the driver until the program reads; a write that does not fit in the
    // transmit buffer is refused.
    static constexpr qint64 kTamponReception = 1024;
    static constexpr qint64 kTamponEmission = 512;
    // The longest a close waits for written bytes to leave.
    static constexpr std::chrono::milliseconds kDelaiVidageMax{1500};
    // After a loss: a try this long after a change in the watched folder (the changes of
    // one burst make one try), and otherwise a try after a pause that starts at the first
    // and doubles up to the last.
    static constexpr std::chrono::milliseconds kDelaiApresChangement{100};
    static constexpr std::chrono::milliseconds kPremierePause{1000};
    static constexpr std::chrono::milliseconds kPauseMax{5000};

    // The devices the kernel's console writes to (/sys/class/tty/console/active).
    static QStringList consolesDuSysteme();

private:
    // Why an open failed: the state it leaves the line in while waiting, a short reason
    // for the status bar, and the whole message.
    struct Refus {
        EtatLigne etat;
        QString detail;
        QString message;
    };
    std::optional<Refus> ouvrir();
    Refus refus(EtatLigne etat, const QString& detail, const QString& raison) const;
    QByteArray reglage() const;
    QByteArray cheminOctets() const;
    std::optional<QString> fermer();
    std::optional<QString> vider();
    void surErreur(QSerialPort::SerialPortError erreur);
    void fermerApresPerte();
    void surveiller();
    void surChangement();
    void essayerRetour();
    void changerAttente(EtatLigne etat, const QString& detail);
    void arreterAttente();
    void oublierDossiers();
    QString nomPort() const;
    QString echec(const QString& raison) const;

    QProcessEnvironment m_environnement;
    bool m_environnementSysteme = false; // read with qgetenv, bytes intact
    QStringList m_consoles;
    QSerialPort m_port;
    qint16 m_commPort = 1;
    ParametresLigne m_parametres;
    QSerialPort::FlowControl m_controleFlux = QSerialPort::NoFlowControl;
    qint16 m_inputLen = 0;
    bool m_perdu = false;
    bool m_emissionRefusee = false;
    bool m_pseudoTerminal = false;
    bool m_averti = false;
    QString m_raisonPerte;
    std::optional<QByteArray> m_chemin; // chosen at the first open
    QFileSystemWatcher m_veille;
    QTimer m_retour;
    qint64 m_abandonnes = 0;
    std::chrono::milliseconds m_pause = kPremierePause;
    EtatLigne m_etatAttente = EtatLigne::Perdu;
    QString m_detailAttente;
};

} // namespace volet
