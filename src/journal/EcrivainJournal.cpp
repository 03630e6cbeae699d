// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "EcrivainJournal.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

// Shared with the writer's thread, which may outlive the writer by a bounded wait.
struct EcrivainJournal::Partage {
    Descripteur descripteur; // closed by the writer's thread once it is done
    qsizetype tamponMax = 0;
    qint64 tailleMax = 0;
    std::mutex verrou;
    std::condition_variable signal;
    QByteArray enAttente;
    qint64 lignesEnEcriture = 0; // the piece the writer has taken
    std::function<void(int)> surEchec;
    std::function<QByteArray(int)> derniereLigne;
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

qint64 tailleDe(int descripteur)
{
    struct stat info {};
    return ::fstat(descripteur, &info) == 0 ? qint64(info.st_size) : 0;
}

// Cuts off what follows the file's last newline past `plancher`, where this write began:
// a line that a failed write tore. What was there before is never cut.
void couperALaDerniereLigne(int descripteur, qint64 plancher)
{
    const qint64 taille = tailleDe(descripteur);
    char fin[4096];
    for (qint64 bout = taille; bout > plancher;) {
        const qint64 debut = std::max<qint64>(plancher, bout - qint64(sizeof fin));
        const ssize_t n = ::pread(descripteur, fin, size_t(bout - debut), debut);
        if (n <= 0)
            return;
        for (ssize_t i = n; i > 0; --i) {
            if (fin[i - 1] == '\n') {
                if (debut + i < taille) [[maybe_unused]]
                    const int r = ::ftruncate(descripteur, debut + i);
                return;
            }
        }
        bout = debut;
    }
    if (plancher < taille) [[maybe_unused]]
        const int r = ::ftruncate(descripteur, plancher);
}

// Whether the file ends in the middle of a line (another program's, or one this file held
// before): the next one then starts on a line of its own.
bool finSansLigne(int descripteur)
{
    const qint64 taille = tailleDe(descripteur);
    char dernier = '\n';
    return taille > 0 && ::pread(descripteur, &dernier, 1, taille - 1) == 1 && dernier != '\n';
}

// Under flock(), so that two programs on one file take turns, and see each other's size.
struct Tour {
    int descripteur;
    explicit Tour(int fd)
        : descripteur(fd)
    {
        while (::flock(descripteur, LOCK_EX) != 0 && errno == EINTR)
            ;
    }
    ~Tour() { ::flock(descripteur, LOCK_UN); }
};

} // namespace

EcrivainJournal::EcrivainJournal(Descripteur descripteur, std::function<void(int)> surEchec,
                                 qsizetype tamponMax, qint64 tailleMax,
                                 std::function<QByteArray(int)> derniereLigne)
    : m_partage(std::make_shared<Partage>())
{
    m_partage->descripteur = std::move(descripteur);
    m_partage->tamponMax = tamponMax;
    m_partage->tailleMax = tailleMax;
    m_partage->surEchec = std::move(surEchec);
    m_partage->derniereLigne = std::move(derniereLigne);
    m_fil = std::thread(&EcrivainJournal::boucle, m_partage);
}

EcrivainJournal::~EcrivainJournal() { static_cast<void>(fermer()); }

qint64 EcrivainJournal::fermer()
{
    if (!m_fil.joinable())
        return 0;
    std::unique_lock verrou(m_partage->verrou);
    m_partage->fin = true;
    m_partage->surEchec = nullptr; // whom it told is going away
    m_partage->signal.notify_all();
    const bool fini =
        m_partage->signal.wait_for(verrou, kDelaiFin, [this] { return m_partage->termine; });
    qint64 abandonnees = 0;
    if (!fini) {
        abandonnees = m_partage->enAttente.count('\n') + m_partage->lignesEnEcriture;
        m_partage->enAttente.clear();
    }
    verrou.unlock();
    if (fini)
        m_fil.join();
    else
        m_fil.detach(); // holds its own share, and closes the file when its write returns
    return abandonnees;
}

EcrivainJournal::Remise EcrivainJournal::ecrire(const QByteArray& octets, bool horsLimite)
{
    {
        const std::lock_guard verrou(m_partage->verrou);
        if (m_partage->enEchec || m_partage->fin)
            return Remise::Arrete;
        if (!horsLimite && m_partage->enAttente.size() + octets.size() > m_partage->tamponMax)
            return Remise::Plein;
        m_partage->enAttente += octets;
    }
    m_partage->signal.notify_all();
    return Remise::Pris;
}

void EcrivainJournal::boucle(std::shared_ptr<Partage> partage)
{
    QByteArray lot;
    const int fd = partage->descripteur.fd();
    for (;;) {
        {
            std::unique_lock verrou(partage->verrou);
            partage->signal.wait(verrou,
                                 [&] { return !partage->enAttente.isEmpty() || partage->fin; });
            if (partage->enAttente.isEmpty())
                break;
            // The emptied piece goes back to the window's side, so that both keep their room.
            lot.swap(partage->enAttente);
            partage->lignesEnEcriture = lot.count('\n');
        }
        int erreur = 0;
        bool complet = false;
        {
            const Tour tour(fd);
            // Where this write begins: a failure cuts nothing below it.
            const qint64 plancher = tailleDe(fd);
            if (finSansLigne(fd))
                lot.prepend('\n');
            if (partage->tailleMax > 0) {
                const qint64 taille = plancher;
                const QByteArray derniere =
                    partage->derniereLigne ? partage->derniereLigne(0) : QByteArray();
                if (taille + lot.size() + derniere.size() > partage->tailleMax) {
                    // The whole lines that still fit, then the last.
                    complet = true;
                    const qint64 place = partage->tailleMax - taille - derniere.size();
                    const qsizetype tient =
                        place > 0 ? lot.lastIndexOf('\n', qsizetype(place) - 1) + 1 : 0;
                    if (place >= 0)
                        erreur = ecrireTout(fd, lot.left(tient) + derniere);
                }
            }
            if (!complet)
                erreur = ecrireTout(fd, lot);
            if (erreur != 0 && erreur != ENOENT) {
                couperALaDerniereLigne(fd, plancher);
                if (partage->derniereLigne && ecrireTout(fd, partage->derniereLigne(erreur)) != 0)
                    couperALaDerniereLigne(fd, plancher);
            }
        }
        lot.resize(0);
        const std::lock_guard verrou(partage->verrou);
        partage->lignesEnEcriture = 0;
        if (erreur != 0 || complet) {
            partage->enEchec = true;
            partage->enAttente.clear();
            if (erreur != 0 && partage->surEchec)
                partage->surEchec(erreur);
            break;
        }
    }
    partage->descripteur.fermer();
    const std::lock_guard verrou(partage->verrou);
    partage->termine = true;
    partage->signal.notify_all();
}

} // namespace volet
