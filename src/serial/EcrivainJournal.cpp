// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "EcrivainJournal.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

// Shared with the writer's thread, which may outlive the writer by a bounded wait.
struct EcrivainJournal::Partage {
    int descripteur = -1;
    qsizetype tamponMax = 0;
    std::mutex verrou;
    std::condition_variable signal;
    QByteArray enAttente;
    std::function<void(int)> surEchec;
    bool fin = false;
    bool enEchec = false;
    bool termine = false;
};

namespace {

// 0, or errno of the failure.
int ecrireTout(int descripteur, const QByteArray& octets)
{
    const char* debut = octets.constData();
    qsizetype reste = octets.size();
    while (reste > 0) {
        const ssize_t n = ::write(descripteur, debut, size_t(reste));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        debut += n;
        reste -= n;
    }
    // A removed file still takes writes, which nobody will ever read.
    struct stat info {};
    if (::fstat(descripteur, &info) == 0 && info.st_nlink == 0)
        return ENOENT;
    return 0;
}

} // namespace

EcrivainJournal::EcrivainJournal(int descripteur, std::function<void(int)> surEchec,
                                 qsizetype tamponMax)
    : m_partage(std::make_shared<Partage>())
{
    m_partage->descripteur = descripteur;
    m_partage->tamponMax = tamponMax;
    m_partage->surEchec = std::move(surEchec);
    m_fil = std::thread(&EcrivainJournal::boucle, m_partage);
}

EcrivainJournal::~EcrivainJournal()
{
    std::unique_lock verrou(m_partage->verrou);
    m_partage->fin = true;
    m_partage->surEchec = nullptr; // whom it told is going away
    m_partage->signal.notify_all();
    const bool fini =
        m_partage->signal.wait_for(verrou, kDelaiFin, [this] { return m_partage->termine; });
    verrou.unlock();
    if (fini)
        m_fil.join();
    else
        m_fil.detach(); // holds its own share, and closes the file when its write returns
}

EcrivainJournal::Resultat EcrivainJournal::ecrire(const QByteArray& octets, bool horsLimite)
{
    {
        const std::lock_guard verrou(m_partage->verrou);
        if (m_partage->enEchec || m_partage->fin)
            return Resultat::Arrete;
        if (!horsLimite && m_partage->enAttente.size() + octets.size() > m_partage->tamponMax)
            return Resultat::Plein;
        m_partage->enAttente += octets;
    }
    m_partage->signal.notify_all();
    return Resultat::Pris;
}

void EcrivainJournal::boucle(std::shared_ptr<Partage> partage)
{
    QByteArray lot;
    for (;;) {
        {
            std::unique_lock verrou(partage->verrou);
            partage->signal.wait(verrou,
                                 [&] { return !partage->enAttente.isEmpty() || partage->fin; });
            if (partage->enAttente.isEmpty())
                break;
            // The emptied piece goes back to the window's side, so that both keep their room.
            lot.swap(partage->enAttente);
        }
        const int erreur = ecrireTout(partage->descripteur, lot);
        lot.resize(0);
        if (erreur != 0) {
            const std::lock_guard verrou(partage->verrou);
            partage->enEchec = true;
            partage->enAttente.clear();
            if (partage->surEchec)
                partage->surEchec(erreur);
            break;
        }
    }
    ::close(partage->descripteur);
    const std::lock_guard verrou(partage->verrou);
    partage->termine = true;
    partage->signal.notify_all();
}

} // namespace volet
