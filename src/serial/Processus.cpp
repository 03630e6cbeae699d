// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Processus.h"

#include "common/Descripteur.h"
#include "common/Echappement.h"

#include <QByteArray>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace volet {

void pourChaqueProcessus(const std::function<bool(int, const char*, pid_t)>& visite)
{
    Descripteur ouvert(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* processus = ouvert.ouvert() ? ::fdopendir(ouvert.fd()) : nullptr;
    if (!processus)
        return;
    const int proc = ouvert.relacher(); // the stream's now
    while (const dirent* e = ::readdir(processus))
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9' && std::strlen(e->d_name) <= 20 &&
            !visite(proc, e->d_name, pid_t(std::atol(e->d_name))))
            break;
    ::closedir(processus);
}

void pourChaqueProcessusEnParallele(const std::function<void(int, const char*, pid_t)>& visite)
{
    const Descripteur ouvert(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ouvert.ouvert())
        return;
    const int proc = ouvert.fd();
    std::vector<QByteArray> pids;
    pourChaqueProcessus([&pids](int, const char* pid, pid_t) {
        pids.emplace_back(pid);
        return true;
    });
    // A few threads, each a stride of the PIDs listed once: one for each kProcessusParFil
    // processes, one a core, kFilsMax at most. Measured on a machine of 15 cores, the walk of a
    // device's holders: with 200 processes, 1.3 ms on 4 threads against 3.0 ms on one; with
    // 5 000 more that sleep, 48 ms on 4 threads, 28 ms on 8, against 152 ms on one. There, the
    // first drawing went from 76 ms on 4 threads to 50.5 ms on 8 (1.81 × the floor's 27.9).
    constexpr size_t kProcessusParFil = 64;
    constexpr unsigned kFilsMax = 8;
    const unsigned fils =
        unsigned(std::clamp<size_t>(pids.size() / kProcessusParFil, 1,
                                    std::clamp(std::thread::hardware_concurrency(), 1U, kFilsMax)));
    const auto parcourir = [&](unsigned f) {
        for (size_t i = f; i < pids.size(); i += fils)
            visite(proc, pids[i].constData(), pid_t(pids[i].toLong()));
    };
    // This thread walks one stride, and those of the threads the system would not make (a
    // process limit reached).
    std::vector<std::thread> travail;
    unsigned lances = 1;
    try {
        for (; lances < fils; ++lances)
            travail.emplace_back(parcourir, lances);
    } catch (const std::system_error&) {
    }
    parcourir(0);
    for (unsigned f = lances; f < fils; ++f)
        parcourir(f);
    for (std::thread& t : travail)
        t.join();
}

bool pourChaquePeripheriqueOuvert(
    int proc, const char* pid,
    const std::function<bool(int, const char*, const struct stat&)>& visite)
{
    char dossier[40];
    std::snprintf(dossier, sizeof dossier, "%.20s/fd", pid);
    Descripteur ouvert(::openat(proc, dossier, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* fds = ouvert.ouvert() ? ::fdopendir(ouvert.fd()) : nullptr;
    if (!fds)
        return false;
    const int fdsFd = ouvert.relacher(); // the stream's now
    // The link's first byte first, which costs no look at the file: sockets, pipes and the
    // like ("socket:[…]") are no device.
    while (const dirent* f = ::readdir(fds)) {
        char cible[1];
        struct stat info {};
        if (f->d_name[0] == '.' || ::readlinkat(fdsFd, f->d_name, cible, 1) != 1 ||
            cible[0] != '/' || ::fstatat(fdsFd, f->d_name, &info, 0) != 0 || !S_ISCHR(info.st_mode))
            continue;
        if (!visite(fdsFd, f->d_name, info))
            break;
    }
    ::closedir(fds);
    return true;
}

bool lireFichierCourt(const char* chemin, char* texte, size_t taille, int dossier)
{
    Descripteur fd(::openat(dossier, chemin, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.ouvert())
        return false;
    ssize_t n;
    do
        n = ::read(fd.fd(), texte, taille - 1);
    while (n < 0 && errno == EINTR);
    const int erreur = n == 0 ? ENODATA : errno;
    fd.fermer();
    if (n <= 0) {
        errno = erreur;
        return false;
    }
    texte[n] = '\0';
    return true;
}

bool lireStat(int proc, const char* pid, int& session, dev_t& terminal)
{
    char chemin[40];
    std::snprintf(chemin, sizeof chemin, "%.20s/stat", pid);
    char ligne[1024];
    if (!lireFichierCourt(chemin, ligne, sizeof ligne, proc))
        return false;
    // pid (comm) state ppid pgrp session tty_nr …; comm may hold anything but ends at the
    // last parenthesis.
    const char* apres = std::strrchr(ligne, ')');
    unsigned long long tty = 0;
    if (!apres || std::sscanf(apres + 1, " %*c %*d %*d %d %llu", &session, &tty) != 2)
        return false;
    terminal = tty == 0 ? 0 : makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
    return true;
}

bool voitTousLesProcessus()
{
    char etat[8192];
    if (::geteuid() != 0 || !lireFichierCourt("/proc/self/status", etat, sizeof etat))
        return false;
    // "NSpid:\t1234\n" in the first namespace; one PID more for each namespace below it.
    const char* champ = std::strstr(etat, "\nNSpid:");
    if (!champ)
        return true; // a kernel without PID namespaces
    const char* fin = std::strchr(champ + 1, '\n');
    int pids = 0;
    for (const char* c = champ + 7; c != fin && *c; ++c)
        pids += (*c >= '0' && *c <= '9') && (c[-1] == '\t' || c[-1] == ' ');
    return pids == 1;
}

QString nomProcessus(qint64 pid)
{
    char chemin[48];
    std::snprintf(chemin, sizeof chemin, "/proc/%lld/comm", static_cast<long long>(pid));
    char nom[64];
    if (!lireFichierCourt(chemin, nom, sizeof nom))
        return {};
    QByteArray texte(nom);
    if (texte.endsWith('\n'))
        texte.chop(1);
    return nomAffichable(texte); // the program chose it: it may hold anything
}

} // namespace volet
