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
    // Not empty: every write is refused with this message, as a line that takes nothing.
    QString refusTexte;

    void setCommPort(qint16 n) override { reglages << QStringLiteral("CommPort=%1").arg(n); }
    void setSettings(const volet::ParametresLigne& p) override
    {
        // The only settings the line takes: their speed, then what it always is.
        reglages << QStringLiteral("Settings=%1,N,8,1").arg(p.vitesse);
        m_parametres = p;
    }
    void setHandshaking(volet::ControleFlux c) override
    {
        reglages << QStringLiteral("Handshaking=%1").arg(int(c));
    }
    void setInputLen(qint16 l) override { reglages << QStringLiteral("InputLen=%1").arg(l); }
    volet::ResultatPort setPortOpen(bool o) override
    {
        reglages << QStringLiteral("PortOpen=%1").arg(o);
        ouvert = o;
        changerEtatLigne(o ? volet::EtatLigne::Ouvert : volet::EtatLigne::Ferme);
        return {};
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
        if (!refusTexte.isEmpty()) {
            Q_EMIT emissionRefusee(refusTexte);
            return false;
        }
        ecrits << o;
        return true;
    }
    qint64 octetsAbandonnes() const override { return 0; }
    volet::ParametresLigne parametres() const override { return m_parametres; }
    volet::NomPort nom() const override { return {1, nomPeripherique, QString()}; }

    // The bytes are queued before the signal, so a slot that calls input() directly gets them;
    // unread bytes add up over several calls.
    void recevoir(const QByteArray& octets)
    {
        enAttente += octets;
        Q_EMIT donneesRecues();
    }
    void refuser(const QString& message) { Q_EMIT emissionRefusee(message); }
    // portOpen() already answers false when the state change and portPerdu go out. Nothing is
    // added to reglages, since the window did not ask for this.
    void perdre(const QString& message)
    {
        ouvert = false;
        changerEtatLigne(volet::EtatLigne::Perdu);
        Q_EMIT portPerdu(message);
    }
    // While lost: what keeps the device from opening again.
    void attendre(volet::EtatLigne etat, const QString& detail) { changerEtatLigne(etat, detail); }
    // Reopens without going through setPortOpen(), so reglages gains no PortOpen entry and any new
    // one comes from the window.
    void retrouver(const QString& message)
    {
        ouvert = true;
        changerEtatLigne(volet::EtatLigne::Rouvert);
        Q_EMIT portRetrouve(message);
    }

private:
    volet::ParametresLigne m_parametres;
};
