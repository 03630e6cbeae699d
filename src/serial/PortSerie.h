// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Resultat.h"
#include "serial/EchecPort.h"
#include "serial/ParametresLigne.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace volet {

// The serial-port control as the program uses it. Bytes go in and out as they are, 0 to 255,
// never re-encoded. A step that may fail returns a ResultatPort, its failure a cause and
// facts (texteEchec words it); nothing throws. The port holds the state of its line and
// says when it changes.
class PortSerie : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setCommPort(qint16 numero) = 0;
    // Settings and Handshaking come as what they mean, read once from the program's own
    // words by initialiserPort; the line is set to them when it opens.
    virtual void setSettings(const ParametresLigne& parametres) = 0;
    virtual void setHandshaking(ControleFlux controle) = 0;
    // 0: one read of input() takes everything waiting; n > 0: at most n bytes.
    virtual void setInputLen(qint16 longueur) = 0;
    // Opening applies the settings. Closing is harmless when already closed and still
    // delivers what was written before it, within a bounded wait; what the line did not
    // take by then is dropped, and said in the returned failure.
    virtual ResultatPort setPortOpen(bool ouvert) = 0;
    virtual bool portOpen() const = 0;
    // The device that stands for the port, as the user or the choice named it; empty when
    // none fits.
    virtual QString peripherique() const = 0;
    virtual qint16 inBufferCount() const = 0;
    virtual QByteArray input() = 0;
    // Writes the bytes as one piece, or not at all when they do not fit in what is left of
    // the transmit buffer (emissionRefusee then says so). True when they were taken.
    virtual bool output(const QByteArray& octets) = 0;
    // The bytes the last close dropped because the line did not take them in time.
    virtual qint64 octetsAbandonnes() const = 0;
    virtual ParametresLigne parametres() const = 0;
    // The port's name, as its sentences begin; and a failure with that name in it.
    virtual NomPort nom() const = 0;
    EchecPort nomme(EchecPort echec) const
    {
        static_cast<NomPort&>(echec) = nom();
        return echec;
    }

    EtatLigne etatLigne() const { return m_etatLigne; }
    // The holder (Occupe) or the short reason (Refuse); empty otherwise.
    const QString& detailEtatLigne() const { return m_detailEtatLigne; }

Q_SIGNALS:
    // Bytes arrived and wait in the receive buffer.
    void donneesRecues();
    // The line's state moved on: opened, closed, lost, or, while lost, what keeps it from
    // opening again changed (the device is back but held, or not yet ours to open, or gone
    // again), or back. Emitted before the message that goes with it, if any.
    void etatLigneChange(EtatLigne etat, const QString& detail);
    // The device went away (or a read or write failed): the port is closed. Emitted once
    // per opening.
    void portPerdu(const QString& message);
    // After a loss, the device came back under the same name and the port is open again,
    // with the same settings.
    void portRetrouve(const QString& message);
    // A write did not fit in the transmit buffer: the line is not taking data. Emitted once
    // until a write fits again.
    void emissionRefusee(const QString& message);
    // Something the user should know, that does not keep the port from working (the
    // device is the system's console): said once.
    void avertissement(const QString& message);

protected:
    void changerEtatLigne(EtatLigne etat, const QString& detail = QString());

private:
    EtatLigne m_etatLigne = EtatLigne::Ferme;
    QString m_detailEtatLigne;
};

// CommPort, Settings (the speed and ",N,8,1"), no handshaking, InputLen 0, then PortOpen; a
// settings text that the line does not take fails before the port is opened.
ResultatPort initialiserPort(PortSerie& port, qint16 numero, const QString& vitesse);

} // namespace volet
