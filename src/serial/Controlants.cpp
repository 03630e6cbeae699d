// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Controlants.h"

#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace volet {

// Walks the numeric entries of /proc, reads the stat line of each, and keeps the processes whose
// terminal number is not 0. A process that ends during the walk, or whose line cannot be read or
// parsed, is passed over; a /proc that cannot be opened gives an empty list, the same as no
// process found.
std::vector<Controlant> controlants()
{
    std::vector<Controlant> trouves;
    const int dossier = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0)
        return trouves;
    // On success the stream owns the descriptor: openat() may use it until closedir(), which
    // closes it.
    DIR* proc = ::fdopendir(dossier);
    if (!proc) {
        ::close(dossier);
        return trouves;
    }
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || std::strlen(e->d_name) > 20)
            continue;
        char chemin[32];
        std::snprintf(chemin, sizeof chemin, "%.20s/stat", e->d_name);
        const int fd = ::openat(dossier, chemin, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char ligne[1024];
        const ssize_t n = ::read(fd, ligne, sizeof ligne - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        ligne[n] = '\0';
        // pid (comm) state ppid pgrp session tty_nr …; comm may hold anything but ends at
        // the last parenthesis.
        const char* apres = std::strrchr(ligne, ')');
        int pid = 0;
        int session = 0;
        unsigned long long tty = 0;
        if (!apres || std::sscanf(e->d_name, "%d", &pid) != 1 ||
            std::sscanf(apres + 1, " %*c %*d %*d %d %llu", &session, &tty) != 2 || tty == 0)
            continue;
        // The minor number is split around the major: bits 0-7 and 20-31, with the major in bits
        // 8-19. So 0x108801 gives major 0x88 (136) and minor 0x101 (257).
        const unsigned majeur = (tty >> 8) & 0xfff;
        const unsigned mineur = (tty & 0xff) | ((tty >> 12) & 0xfff00);
        trouves.push_back({makedev(majeur, mineur), pid_t(pid), pid_t(session)});
    }
    ::closedir(proc);
    return trouves;
}

} // namespace volet
