// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/ParametresLigne.h"
#include "serial/PortSerie.h"

#include <QProcessEnvironment>
#include <QSerialPort>

#include <chrono>

namespace volet {

// The port on QSerialPort. COMn is the device that peripheriquePour() names.
// While open, the device is held exclusively: QSerialPort's lock file for programs that
// use lock files, and flock() for those that lock the descriptor.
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
    void output(const QByteArray& octets) override;

    QString peripherique() const;

    // How long closing waits for written bytes to leave, beyond the time the line needs.
    static constexpr std::chrono::milliseconds kDelaiVidage{1000};

private:
    std::optional<QString> ouvrir();
    void fermer();
    void vider();
    void surErreur(QSerialPort::SerialPortError erreur);
    void fermerApresPerte();
    QString nomPort() const;
    QString echec(const QString& raison) const;

    QProcessEnvironment m_environnement;
    QSerialPort m_port;
    qint16 m_commPort = 1;
    ParametresLigne m_parametres;
    QSerialPort::FlowControl m_controleFlux = QSerialPort::NoFlowControl;
    qint16 m_inputLen = 0;
    bool m_perdu = false;
    QString m_raisonPerte;
};

} // namespace volet
