// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace volet {

// What /proc says of the other processes, read the one way: the walk of the processes, the
// walk of one's descriptors, a small file. What is not ours to see (another account's
// descriptors, for all but root) is passed over.

// Each process of /proc: the folder /proc opened as `proc` (its files are read relative to
// it, "PID/stat"), its PID as text and as a number. `visite` returns false to stop there.
void pourChaqueProcessus(
    const std::function<bool(int proc, const char* pid, pid_t numero)>& visite);

// The same for every process, shared among a few threads (one a core, eight at most, fewer
// where there are few processes): `visite` is then called from several threads at once, and
// sees no stop.
void pourChaqueProcessusEnParallele(
    const std::function<void(int proc, const char* pid, pid_t numero)>& visite);

// Each descriptor of the process `pid` of `proc` that leads to a character device, whatever
// path, link or node it was opened by: its folder (`fds`, "PID/fd" opened), its name there
// ("3") and what stat() says of the device. `visite` returns false to stop there. False when
// its descriptors are not ours to see.
bool pourChaquePeripheriqueOuvert(
    int proc, const char* pid,
    const std::function<bool(int fds, const char* nom, const struct stat& peripherique)>& visite);

// A small file (of /proc, of sysfs) into `texte`, ended by a NUL, opened from `dossier`
// when `chemin` is relative; false, with errno, when it cannot be read or is empty.
bool lireFichierCourt(const char* chemin, char* texte, size_t taille, int dossier = AT_FDCWD);
// What the stat line of the process `pid` says ("PID/stat" read from `proc`, or "self"): its
// session, and its controlling terminal (0: none); false when it cannot be read as one.
bool lireStat(int proc, const char* pid, int& session, dev_t& terminal);

// Whether this process sees every process of the machine: root, in the first PID namespace
// (root in a container sees only the container's).
bool voitTousLesProcessus();

// The name a process gives itself (/proc/PID/comm), as it can be shown; empty when unknown.
QString nomProcessus(qint64 pid);

} // namespace volet
