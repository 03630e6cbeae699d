// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "SignauxArret.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace volet {

namespace {

// Carries a stop signal from the asynchronous handler into the Qt event loop. gestionnaire writes
// the signal's number as one byte to g_tube[1]; the notifier on g_tube[0] then wakes lire, which
// emits arretDemande from ordinary code. The constructor opens the pair before it installs the
// handlers that write to it.
int g_tube[2] = {-1, -1};
constexpr int kSignaux[] = {SIGTERM, SIGINT, SIGHUP};

void gestionnaire(int numero)
{
    // write may change errno, which the interrupted code may be about to read.
    const int sauve = errno;
    const char octet = static_cast<char>(numero);
    [[maybe_unused]] const auto ecrit = ::write(g_tube[1], &octet, 1);
    errno = sauve;
}

} // namespace

SignauxArret::SignauxArret(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_tube) != 0)
        qFatal("socketpair: %s", strerror(errno));
    m_notificateur = std::make_unique<QSocketNotifier>(g_tube[0], QSocketNotifier::Read);
    connect(m_notificateur.get(), &QSocketNotifier::activated, this, &SignauxArret::lire);

    struct sigaction action {};
    action.sa_handler = gestionnaire;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int numero : kSignaux)
        ::sigaction(numero, &action, nullptr);
}

SignauxArret::~SignauxArret()
{
    // Default actions return before the pair closes, so a later signal finds no handler writing to
    // a closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int numero : kSignaux)
        ::sigaction(numero, &action, nullptr);
    m_notificateur.reset();
    ::close(g_tube[0]);
    ::close(g_tube[1]);
    g_tube[0] = g_tube[1] = -1;
}

void SignauxArret::lire()
{
    char octet = 0;
    // Non-blocking: the loop drains the waiting bytes and ends once read finds none.
    while (::read(g_tube[0], &octet, 1) == 1)
        Q_EMIT arretDemande(static_cast<unsigned char>(octet));
}

} // namespace volet
