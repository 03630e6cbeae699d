// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "SignauxArret.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace volet {

namespace {

int g_tube[2] = {-1, -1};
bool g_lecteur = false;
constexpr int kSignaux[] = {SIGTERM, SIGINT, SIGHUP};

void gestionnaire(int numero)
{
    const int sauve = errno;
    const char octet = static_cast<char>(numero);
    [[maybe_unused]] const auto ecrit = ::write(g_tube[1], &octet, 1);
    errno = sauve;
}

} // namespace

bool SignauxArret::installer(std::initializer_list<int> autres)
{
    if (g_tube[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_tube) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = gestionnaire;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t bloques;
    sigemptyset(&bloques);
    for (const int numero : autres) {
        ::sigaction(numero, &action, nullptr);
        sigaddset(&bloques, numero);
    }
    for (const int numero : kSignaux) {
        // What the launcher chose to ignore stays ignored (nohup, a background job).
        struct sigaction avant {};
        ::sigaction(numero, nullptr, &avant);
        if (avant.sa_handler == SIG_IGN && numero != SIGTERM)
            continue;
        ::sigaction(numero, &action, nullptr);
        sigaddset(&bloques, numero);
    }
    // A launcher may have left them blocked; one that came before is delivered now.
    ::sigprocmask(SIG_UNBLOCK, &bloques, nullptr);
    return true;
}

SignauxArret::SignauxArret(QObject* parent)
    : QObject(parent)
{
    if (g_lecteur)
        qFatal("SignauxArret: one reader of the signal pipe per process");
    if (!installer())
        qFatal("socketpair: %s", std::strerror(errno));
    g_lecteur = true;
    m_notificateur = std::make_unique<QSocketNotifier>(g_tube[0], QSocketNotifier::Read);
    connect(m_notificateur.get(), &QSocketNotifier::activated, this, &SignauxArret::lire);
}

SignauxArret::~SignauxArret()
{
    // The handlers stay: a signal that comes while the program unwinds waits in the pipe,
    // which nobody reads any more, instead of cutting the port's release short.
    m_notificateur.reset();
    g_lecteur = false;
}

void SignauxArret::lire()
{
    char octet = 0;
    while (::read(g_tube[0], &octet, 1) == 1) {
        const int numero = static_cast<unsigned char>(octet);
        if (std::find(std::begin(kSignaux), std::end(kSignaux), numero) != std::end(kSignaux))
            Q_EMIT arretDemande(numero);
        else
            Q_EMIT autreSignal(numero);
    }
}

} // namespace volet
