// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/EchecPort.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace volet {

// What the lock files of a device say, read the way Debian's terminals write them
// (minicom, picocom, cu: the PID in ten characters and a newline, some followed by the
// program's name and its user; some a binary PID; the serial library its PID, its name and
// the host): whoever wrote it, a live PID holds the line.
struct Verrou {
    enum class Etat { Libre, Detenu, Refuse, Perime };
    Etat etat = Etat::Libre;
    qint64 pid = 0;
    QString programme; // the holder's name, when /proc tells it
    EchecPort echec;   // Refuse: why, and what stands at the lock's place
    // Perime: the very file judged, kept open so that it is known again, what it held, and
    // its owner.
    std::shared_ptr<const int> ouvert;
    QByteArray contenu;
    unsigned proprietaire = 0;
};

// The folder where the program writes its locks, where minicom and picocom look.
inline constexpr char kDossierVerrous[] = "/run/lock";

// The name of a lock of this path, as minicom makes it: the path below /dev with its
// slashes as "_" ("LCK..ttyUSB0", "LCK..pts_3", "LCK..serial_by-id_usb-…"), and outside
// /dev its last component ("LCK..com5" for a link /tmp/com5).
QByteArray nomVerrou(const QByteArray& chemin);

// The path as given, each link it goes through, and the device it ends on, each once:
// another program may have been given any of them, and locks it under that name.
QList<QByteArray> nomsEnChemin(const QByteArray& chemin);

// The lock files of this path (as bytes, "/dev/ttyUSB0"), one in each lock folder of the
// system ("/run/lock/LCK..ttyUSB0").
QList<QByteArray> cheminsVerrou(const QByteArray& peripherique);

// Judges the lock at `chemin`, read without ever blocking or following a link. Nothing
// there is Libre. Stale is Perime: one whose PID is dead, one that names no process and is
// older than kJeunesseVerrouS, one with this process's PID that no port of this process took
// (left by the program this process was before an exec). A live PID, or an empty or
// unreadable lock its writer may still be filling, is Detenu. What no program writes (a
// link, a pipe, a device, a folder, a huge file) is Refuse.
Verrou jugerVerrou(const QByteArray& chemin);
// Removes the stale lock `perime` was judged of, only if it is still that very file, as it
// was: then Libre. Refuse when it may not be removed; when another program made a lock of
// its own there since, that one is judged (and never removed unless stale in turn).
Verrou retirerPerime(const QByteArray& chemin, const Verrou& perime);
// Judges the lock, and removes it if stale: Libre, Detenu or Refuse.
Verrou lireVerrou(const QByteArray& chemin);
inline constexpr int kJeunesseVerrouS = 5;

// Who holds a flock() on the file open at `descripteur`, as /proc/locks tells: Detenu, with
// the PID and the name when it does, Libre when it names nobody.
Verrou detenteurFlock(int descripteur);
// The same, of the file that stat() described, without opening it.
Verrou detenteurFlock(const struct stat& fichier);

// Removes the file at `chemin` only if it is still the one open at `descripteur`, and still
// holds `contenu`: moved aside in one step to a name of this process's own, looked at there,
// then removed, or put back if it is another's now (never over one made since). 0 when it
// was removed, or gone already; kAutreFichier when another file stands there now; otherwise
// the errno of the move.
int retirerSiLeMeme(const QByteArray& chemin, int descripteur, const QByteArray& contenu);
inline constexpr int kAutreFichier = -1;

// Whether the process `pid` has this very device open: the same node of the same file
// system (another container's /dev/pts/0 has the same numbers). Nothing when its
// descriptors are not ours to see.
std::optional<bool> ouvertPar(qint64 pid, const struct stat& peripherique);

// The name a process gives itself (/proc/PID/comm), as it can be shown; empty when unknown.
QString nomProcessus(qint64 pid);

// Whether a port of this process holds the lock at `chemin`; set by the lock writer.
bool verrouDeCeProcessus(const QByteArray& chemin);
void noterVerrouDeCeProcessus(const QByteArray& chemin, bool pose);

} // namespace volet
