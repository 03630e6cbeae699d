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
// While open, the device is held exclusively: QSerialPort's lock file for programs that
// use lock files, and flock() for those that lock the descriptor.
// After a loss it waits, on file-system events and never by polling, for a device under
// the same name, and opens it again with the same settings.
class PortSerieQt final : public PortSerie {
    Q_OBJECT
public:
    explicit PortSerieQt(
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment(),
        QObject* parent = nullptr);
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
    // A device that came back may not open at once (its rights are still being set): so
    // many tries, this far apart, before waiting for the next change again.
    static constexpr int kEssaisRetour = 20;
    static constexpr std::chrono::milliseconds kIntervalleRetour{100};

private:
    std::optional<QString> ouvrir();
    std::optional<QString> fermer();
    std::optional<QString> vider();
    void surErreur(QSerialPort::SerialPortError erreur);
    void fermerApresPerte();
    void surveiller();
    void surChangement();
    void essayerRetour();
    void arreterAttente();
    void oublierDossiers();
    QString nomPort() const;
    QString echec(const QString& raison) const;

    QProcessEnvironment m_environnement;
    QSerialPort m_port;
    qint16 m_commPort = 1;
    ParametresLigne m_parametres;
    QSerialPort::FlowControl m_controleFlux = QSerialPort::NoFlowControl;
    qint16 m_inputLen = 0;
    bool m_perdu = false;
    bool m_emissionRefusee = false;
    bool m_pseudoTerminal = false;
    QString m_raisonPerte;
    std::optional<QString> m_chemin; // chosen at the first open
    QFileSystemWatcher m_veille;
    QTimer m_retour;
    int m_essais = 0;
    qint64 m_abandonnes = 0;
};

} // namespace volet
