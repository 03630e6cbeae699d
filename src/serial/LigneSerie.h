// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/PriseLigne.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace volet {

// A serial line read and written from the event loop, through the descriptor of a line
// already taken and set (PriseLigne), which it holds from then on: closing it gives the
// line back whole.
// What arrives is read as it comes into a buffer of `tamponReception` bytes; once that is
// full, the rest waits in the driver until the buffer is read. What is written waits in a
// buffer of its own until the line takes it.
class LigneSerie final : public QObject {
    Q_OBJECT
public:
    explicit LigneSerie(qint64 tamponReception, QObject* parent = nullptr);
    ~LigneSerie() override;

    // Reads and writes through the hold's descriptor, non-blocking, from now on.
    void ouvrir(PriseLigne prise);
    // Stops using the line, drops what waits and gives the hold back; harmless when closed.
    void fermer();
    // The hold, while the line is open.
    const PriseLigne* prise() const { return m_prise ? &*m_prise : nullptr; }

    qint64 disponibles() const { return m_recu.size(); }
    // At most `maximum` bytes of what was received (everything when 0).
    QByteArray lire(qint64 maximum = 0);
    // Queues the bytes and sends what the line takes now; the rest goes as it can.
    void ecrire(const QByteArray& octets);
    // Bytes written and not yet on the line: the line's own, then the driver's.
    qint64 enAttente() const;
    // Lets what was written leave before the line is closed, within `delaiMax`: out of the
    // line's buffer, out of the driver's, then (`uart`: a real line, not a pseudo-terminal)
    // out of the UART. What is left by then is dropped from the driver, so that it does not
    // hold the close. Returns the bytes left.
    qint64 vider(int vitesse, bool uart, std::chrono::milliseconds delaiMax);

Q_SIGNALS:
    // Bytes arrived and wait in the buffer.
    void donneesRecues();
    // A read or a write failed: the line is lost. `raccroche`: the device went away or the
    // line hung up; otherwise an input-output error. Said once; the line then does nothing
    // until it is closed.
    void perdue(bool raccroche);

private:
    void surLecture();
    void ecrireCeQuiPasse();
    void echouer(int erreur);

    const qint64 m_tamponReception;
    std::optional<PriseLigne> m_prise;
    int m_fd = -1; // the hold's
    bool m_enEchec = false;
    QByteArray m_recu;
    QByteArray m_aEnvoyer;
    std::unique_ptr<QSocketNotifier> m_lecture;
    std::unique_ptr<QSocketNotifier> m_ecriture;
};

} // namespace volet
