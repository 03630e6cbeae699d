// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "LigneSerie.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace volet {

namespace {

// The time the line needs for this many bytes, each with its start and stop bits.
qint64 dureeLigneMs(qint64 octets, int vitesse)
{
    return octets * 10 * 1000 / std::max(1, vitesse);
}

// The end of the device, as opposed to a failure on a line that is still there.
bool raccrochage(int erreur)
{
    return erreur == 0 || erreur == EIO || erreur == ENXIO || erreur == ENODEV || erreur == EBADF ||
           erreur == ENOENT;
}

} // namespace

LigneSerie::LigneSerie(qint64 tamponReception, QObject* parent)
    : QObject(parent)
    , m_tamponReception(tamponReception)
{
}

LigneSerie::~LigneSerie() { fermer(); }

void LigneSerie::ouvrir(PriseLigne prise)
{
    fermer();
    m_prise.emplace(std::move(prise));
    m_fd = m_prise->descripteur();
    m_enEchec = false;
    m_lecture = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_lecture.get(), &QSocketNotifier::activated, this, &LigneSerie::surLecture);
    m_ecriture = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_ecriture->setEnabled(false);
    connect(m_ecriture.get(), &QSocketNotifier::activated, this, &LigneSerie::ecrireCeQuiPasse);
}

void LigneSerie::fermer()
{
    m_lecture.reset();
    m_ecriture.reset();
    m_fd = -1;
    m_prise.reset();
    m_recu.clear();
    m_aEnvoyer.clear();
}

QByteArray LigneSerie::lire(qint64 maximum)
{
    const qint64 n = maximum > 0 ? std::min(maximum, qint64(m_recu.size())) : m_recu.size();
    const QByteArray lu = m_recu.left(n);
    m_recu.remove(0, n);
    // Room again: what waited in the driver comes now.
    if (m_lecture && !m_enEchec && m_recu.size() < m_tamponReception)
        m_lecture->setEnabled(true);
    return lu;
}

void LigneSerie::surLecture()
{
    const qint64 place = m_tamponReception - m_recu.size();
    if (place <= 0) {
        m_lecture->setEnabled(false);
        return;
    }
    const qsizetype avant = m_recu.size();
    m_recu.resize(avant + place);
    ssize_t n;
    do
        n = ::read(m_fd, m_recu.data() + avant, size_t(place));
    while (n < 0 && errno == EINTR);
    // Saved before the resize, which could change errno.
    const int erreur = n < 0 ? errno : 0;
    m_recu.resize(avant + std::max<ssize_t>(n, 0));
    if (n < 0 && (erreur == EAGAIN || erreur == EWOULDBLOCK))
        return;
    if (n <= 0) {
        echouer(erreur);
        return;
    }
    // Switched off before the signal: a slot may call lire(), which switches reading on again, and
    // doing this afterwards would undo that and stall reception.
    if (m_recu.size() >= m_tamponReception)
        m_lecture->setEnabled(false);
    Q_EMIT donneesRecues();
}

void LigneSerie::ecrire(const QByteArray& octets)
{
    if (m_fd < 0 || m_enEchec)
        return;
    m_aEnvoyer += octets;
    ecrireCeQuiPasse();
}

void LigneSerie::ecrireCeQuiPasse()
{
    while (!m_aEnvoyer.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_aEnvoyer.constData(), size_t(m_aEnvoyer.size()));
        if (n > 0) {
            m_aEnvoyer.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A write that takes nothing is turned into an error, since retrying it would loop
        // forever.
        echouer(n < 0 ? errno : EIO);
        // Must not reach the last line: echouer has switched the notifier off, and a slot of
        // perdue that calls fermer() has destroyed it.
        return;
    }
    m_ecriture->setEnabled(!m_aEnvoyer.isEmpty());
}

qint64 LigneSerie::enAttente() const
{
    if (m_fd < 0)
        return 0;
    int enFile = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &enFile) != 0)
        enFile = 0;
    return m_aEnvoyer.size() + enFile;
}

qint64 LigneSerie::vider(int vitesse, bool uart, std::chrono::milliseconds delaiMax)
{
    // The UART's last bytes show in no count: the wait lasts at least the time the line
    // needs for what was pending. All of it within one deadline, so that a line that does
    // not take data cannot hold the way out.
    const QDeadlineTimer limite(delaiMax);
    const QDeadlineTimer tempsLigne(
        std::min<qint64>(dureeLigneMs(enAttente(), vitesse), delaiMax.count()));
    while (m_fd >= 0 && !m_enEchec && !m_aEnvoyer.isEmpty() && !limite.hasExpired()) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, limite.remainingTime()))) > 0)
            ecrireCeQuiPasse();
    }
    // All handed to the driver: what it still holds is all that waits.
    while (m_aEnvoyer.isEmpty() && enAttente() > 0 && !limite.hasExpired())
        QThread::msleep(5);
    const qint64 reste = enAttente();
    if (reste > 0) {
        // (What a pseudo-terminal took is at the far end already, and stays there.)
        if (uart)
            ::tcflush(m_fd, TCOFLUSH);
        return reste;
    }
    if (!uart)
        return 0;
    unsigned int lsr = 0;
    if (::ioctl(m_fd, TIOCSERGETLSR, &lsr) == 0) {
        while (!(lsr & TIOCSER_TEMT) && !limite.hasExpired() &&
               ::ioctl(m_fd, TIOCSERGETLSR, &lsr) == 0)
            QThread::msleep(5);
    } else if (!tempsLigne.hasExpired()) {
        QThread::msleep(std::max<qint64>(0, tempsLigne.remainingTime()));
    }
    return 0;
}

void LigneSerie::echouer(int erreur)
{
    if (m_enEchec)
        return;
    m_enEchec = true;
    m_lecture->setEnabled(false);
    m_ecriture->setEnabled(false);
    // Emitted last, with the flag already set: a slot may call fermer(), and an ecrire() made from
    // it does nothing.
    Q_EMIT perdue(raccrochage(erreur));
}

} // namespace volet
