// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Pty.h"

#include "serial/VerrouLigne.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// More pairs with a lock than any shared machine leaves behind.
constexpr std::size_t kPtysDeCoteAuPlus = 64;
constexpr int kEssaisAuPlus = 3;
} // namespace

bool verrouPose(const QString& peripherique)
{
    struct stat info {};
    return ::lstat(volet::cheminVerrou(QFile::encodeName(peripherique)).constData(), &info) == 0;
}

PtysDeCote::PtysDeCote()
{
    while (m_maitres.size() < kPtysDeCoteAuPlus) {
        int maitre = -1;
        int esclave = -1;
        char nom[256] = {};
        if (::openpty(&maitre, &esclave, nom, nullptr, nullptr) != 0)
            qFatal("openpty: %s", strerror(errno));
        ::close(esclave);
        if (!verrouPose(QString::fromLocal8Bit(nom))) {
            ::close(maitre);
            return;
        }
        m_maitres.push_back(maitre);
    }
    qFatal("%zu pseudo-terminaux de suite portent déjà un verrou", m_maitres.size());
}

PtysDeCote::~PtysDeCote()
{
    for (const int maitre : m_maitres)
        ::close(maitre);
}

Pty::Pty()
{
    char nom[256] = {};
    // Another program may take the free number between the two: then again.
    for (int essai = 1;; ++essai) {
        const PtysDeCote deCote;
        if (::openpty(&m_maitre, &m_esclave, nom, nullptr, nullptr) != 0)
            qFatal("openpty: %s", strerror(errno));
        if (!verrouPose(QString::fromLocal8Bit(nom)) || essai == kEssaisAuPlus)
            break;
        ::close(m_maitre);
        ::close(m_esclave);
    }
    // The slave stays open here too, so the pair lives while the port opens and closes.
    // Neither end goes to the programs a test starts: a child holding the slave would look
    // like the program holding its port.
    m_chemin = QString::fromLocal8Bit(nom);
    ::fcntl(m_maitre, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_esclave, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_maitre, F_SETFL, ::fcntl(m_maitre, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    fermerMaitre();
    if (m_esclave >= 0)
        ::close(m_esclave);
}

void Pty::ecrire(const QByteArray& octets)
{
    qsizetype fait = 0;
    while (fait < octets.size()) {
        const ssize_t n =
            ::write(m_maitre, octets.constData() + fait, size_t(octets.size() - fait));
        if (n > 0) {
            fait += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_maitre, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else if (n < 0 && errno != EINTR) {
            qFatal("write pty: %s", strerror(errno));
        }
    }
}

QByteArray Pty::lire(qsizetype attendus, int delaiMs)
{
    QByteArray lu;
    while (lu.size() < attendus) {
        pollfd p{m_maitre, POLLIN, 0};
        if (::poll(&p, 1, delaiMs) <= 0)
            break;
        char tampon[4096];
        const ssize_t n = ::read(m_maitre, tampon, sizeof tampon);
        if (n <= 0)
            break;
        lu.append(tampon, n);
    }
    return lu;
}

termios Pty::reglages() const
{
    termios t{};
    ::tcgetattr(m_maitre, &t);
    return t;
}

void Pty::fermerMaitre()
{
    if (m_maitre >= 0)
        ::close(m_maitre);
    m_maitre = -1;
}
