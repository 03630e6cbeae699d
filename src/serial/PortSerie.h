// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace volet {

// Perdu: waiting for the device to come back. Occupe, SansDroits, Refuse: it is back, but
// held by another program, not yet open to this user, or refused for another reason.
enum class EtatLigne { Ouvert, Perdu, Rouvert, Occupe, SansDroits, Refuse };

// The serial-port control as the program uses it: set the port, its settings, the
// handshaking and the read length, then open it; read what waits; write frames.
// Bytes go in and out as they are, 0 to 255, never re-encoded.
// A failure is returned as its French text; nothing throws.
class PortSerie : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setCommPort(qint16 numero) = 0;
    virtual std::optional<QString> setSettings(const QString& settings) = 0;
    // 0 none, 1 XON/XOFF, 2 RTS/CTS.
    virtual std::optional<QString> setHandshaking(qint32 mode) = 0;
    // 0: one read of input() takes everything waiting; n > 0: at most n bytes.
    virtual void setInputLen(qint16 longueur) = 0;
    // Opening applies the settings. Closing is harmless when already closed and still
    // delivers what was written before it, within a bounded wait; what the line did not
    // take by then is dropped, and said in the returned text.
    virtual std::optional<QString> setPortOpen(bool ouvert) = 0;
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

Q_SIGNALS:
    // Bytes arrived and wait in the receive buffer.
    void donneesRecues();
    // The device went away (or a read or write failed): the port is closed. Emitted once
    // per opening.
    void portPerdu(const QString& message);
    // After a loss, the device came back under the same name and the port is open again,
    // with the same settings.
    void portRetrouve(const QString& message);
    // A write did not fit in the transmit buffer: the line is not taking data. Emitted once
    // until a write fits again.
    void emissionRefusee(const QString& message);
    // While the port is lost: what keeps it from opening again changed (the device is back
    // but held, or not yet ours to open, or gone again). `detail` names the holder or the
    // reason.
    void etatAttente(EtatLigne etat, const QString& detail);
    // Something the user should know, that does not keep the port from working (the
    // device is the system's console): said once.
    void avertissement(const QString& message);
};

// What follows the speed in the port's settings: no parity, 8 data bits, 1 stop bit.
inline constexpr char kSuiteSettings[] = ",N,8,1";

// What the status bar says of the line, the state first, where a narrow window keeps it:
// "COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1", on one line whatever the name holds.
// `detail`: the holder (Occupe) or the reason (Refuse).
QString texteEtatLigne(qint16 numero, const QString& peripherique, const QString& settings,
                       EtatLigne etat, const QString& detail = QString());

// The text with its control characters written as escapes ("\n", "\x1B"), so that a
// name shows on one line and nothing in it acts on the terminal.
QString sansControles(const QString& texte);

// The port set up as the program opens it: CommPort, then Settings (the speed followed by
// ",N,8,1"), no handshaking, reads that take everything waiting, then PortOpen.
std::optional<QString> initialiserPort(PortSerie& port, qint16 numero, const QString& vitesse);

} // namespace volet
