// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "LigneSerie.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace volet {

namespace {

// Runs a serial line from the event loop without blocking it, using one notifier for each
// direction. Arriving bytes fill m_recu up to its limit, at which point reading is switched off
// until lire makes room. Outgoing bytes are queued in m_aEnvoyer and written as far as the driver
// accepts, with the write notifier on only while some remain. A failure in either direction ends
// in echouer, which freezes the line and announces the loss once; fermer then restores the saved
// settings, and ouvrir can start afresh.
struct Vitesse {
    int bauds;
    speed_t code;
};
// The B constants are codes and need not equal the rate, hence the table. A speed not listed makes
// regler fail, and ouvrir then returns EINVAL.
constexpr Vitesse kVitesses[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The line's settings in termios terms, raw: no echo, no line editing, no translation of
// any byte, reads that never wait. False when the device cannot take them.
bool regler(termios& t, const ParametresLigne& p, ControleFlux flux)
{
    const auto vitesse = std::find_if(std::begin(kVitesses), std::end(kVitesses),
                                      [&p](const Vitesse& v) { return v.bauds == p.vitesse; });
    if (vitesse == std::end(kVitesses))
        return false;
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD turns
    // the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    // The size is a field of several bits, to be cleared before it is set: cfmakeraw leaves CS8
    // there, and adding CS7 to it would still read as CS8.
    t.c_cflag &= ~CSIZE;
    switch (p.bitsDonnees) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }

    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    t.c_iflag &= ~(INPCK | PARMRK | IGNPAR);
    switch (p.parite) {
    case Parite::Aucune: t.c_iflag |= IGNPAR; break;
    case Parite::Paire: t.c_cflag |= PARENB; break;
    case Parite::Impaire: t.c_cflag |= PARENB | PARODD; break;
    // With CMSPAR the parity bit is constant, and PARODD chooses its value: set for mark, clear
    // for space.
    case Parite::Marque: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parite::Espace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // With INPCK set and both IGNPAR and PARMRK clear, a byte received with wrong parity is
    // delivered as 0x00 instead of being dropped.
    if (p.parite != Parite::Aucune)
        t.c_iflag |= INPCK;

    switch (p.bitsStop) {
    case BitsStop::Un: t.c_cflag &= ~CSTOPB; break;
    case BitsStop::Deux: t.c_cflag |= CSTOPB; break;
    case BitsStop::UnEtDemi:
        // A UART makes one and a half stop bits only of five data bits, as "two".
        if (p.bitsDonnees != 5)
            return false;
        t.c_cflag |= CSTOPB;
        break;
    }

    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flux == ControleFlux::XonXoff)
        t.c_iflag |= IXON | IXOFF;
    else if (flux == ControleFlux::RtsCts)
        t.c_cflag |= CRTSCTS;

    return ::cfsetispeed(&t, vitesse->code) == 0 && ::cfsetospeed(&t, vitesse->code) == 0;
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

Resultat<void, int> LigneSerie::ouvrir(const QByteArray& chemin, const ParametresLigne& parametres,
                                       ControleFlux flux)
{
    // Must come first: the tcgetattr below overwrites m_avant, which still holds the settings owed
    // to the line open until now.
    fermer();
    const int fd = ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Echec{errno};
    if (::tcgetattr(fd, &m_avant) != 0) {
        ::close(fd);
        return Echec{EINVAL}; // no terminal at all
    }
    termios t = m_avant;
    // Set at once, so that the line never runs at another speed; checked, since a driver
    // may take what it can of a request and say nothing.
    termios pris{};
    if (!regler(t, parametres, flux) || ::tcsetattr(fd, TCSANOW, &t) != 0 ||
        ::tcgetattr(fd, &pris) != 0 || ::cfgetospeed(&pris) != ::cfgetospeed(&t) ||
        (pris.c_cflag & CSIZE) != (t.c_cflag & CSIZE)) {
        ::tcsetattr(fd, TCSANOW, &m_avant);
        ::close(fd);
        return Echec{EINVAL};
    }
    // Other opens of the device are refused while it is ours (root's excepted).
    ::ioctl(fd, TIOCEXCL);
    // Set only once everything has succeeded, so that a failed opening leaves ouverte() false.
    m_fd = fd;
    m_enEchec = false;
    m_recu.clear();
    m_aEnvoyer.clear();
    m_lecture = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_lecture.get(), &QSocketNotifier::activated, this, &LigneSerie::surLecture);
    m_ecriture = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // An idle line is nearly always writable, so this notifier would fire without end if left on.
    m_ecriture->setEnabled(false);
    connect(m_ecriture.get(), &QSocketNotifier::activated, this, &LigneSerie::surEcriture);
    return {};
}

void LigneSerie::fermer()
{
    if (m_fd < 0)
        return;
    // The notifiers go before the descriptor is closed, or they would watch a number the system
    // may already have given to something else.
    m_lecture.reset();
    m_ecriture.reset();
    ::tcsetattr(m_fd, TCSANOW, &m_avant);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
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

void LigneSerie::surEcriture() { ecrireCeQuiPasse(); }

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

bool LigneSerie::envoyer(const QDeadlineTimer& limite)
{
    while (m_fd >= 0 && !m_enEchec && !m_aEnvoyer.isEmpty() && !limite.hasExpired()) {
        pollfd p{m_fd, POLLOUT, 0};
        // At least 1 ms, since a remainder rounded down to 0 would make the loop spin. A deadline
        // that never expires reports -1, and so polls in steps of 1 ms.
        if (::poll(&p, 1, int(std::max<qint64>(1, limite.remainingTime()))) > 0)
            ecrireCeQuiPasse();
    }
    return m_aEnvoyer.isEmpty();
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
