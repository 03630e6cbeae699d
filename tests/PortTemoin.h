// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/PortSerie.h"

#include <QList>

// A port that records what the window asks of it, for tests where only the window's
// logic is the point.
class PortTemoin : public volet::PortSerie {
    Q_OBJECT
public:
    QList<QByteArray> ecrits;
    QByteArray enAttente;
    bool ouvert = false;
    int lectures = 0;
    QStringList reglages;
    QString nomPeripherique = QStringLiteral("/dev/ttyTEMOIN");

    void setCommPort(qint16 n) override { reglages << QStringLiteral("CommPort=%1").arg(n); }
    std::optional<QString> setSettings(const QString& s) override
    {
        reglages << QStringLiteral("Settings=") + s;
        return std::nullopt;
    }
    std::optional<QString> setHandshaking(qint32 m) override
    {
        reglages << QStringLiteral("Handshaking=%1").arg(m);
        return std::nullopt;
    }
    void setInputLen(qint16 l) override { reglages << QStringLiteral("InputLen=%1").arg(l); }
    std::optional<QString> setPortOpen(bool o) override
    {
        reglages << QStringLiteral("PortOpen=%1").arg(o);
        ouvert = o;
        return std::nullopt;
    }
    bool portOpen() const override { return ouvert; }
    QString peripherique() const override { return nomPeripherique; }
    qint16 inBufferCount() const override
    {
        return qint16(qMin<qsizetype>(enAttente.size(), 32767));
    }
    QByteArray input() override
    {
        ++lectures;
        return std::exchange(enAttente, {});
    }
    bool output(const QByteArray& o) override
    {
        ecrits << o;
        return true;
    }
    qint64 octetsAbandonnes() const override { return 0; }

    void recevoir(const QByteArray& octets)
    {
        enAttente += octets;
        Q_EMIT donneesRecues();
    }
    void refuser(const QString& message) { Q_EMIT emissionRefusee(message); }
    void perdre(const QString& message)
    {
        ouvert = false;
        Q_EMIT portPerdu(message);
    }
    void retrouver(const QString& message)
    {
        ouvert = true;
        Q_EMIT portRetrouve(message);
    }
};
