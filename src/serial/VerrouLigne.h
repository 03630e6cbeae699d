// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Descripteur.h"
#include "serial/EchecPort.h"
#include "serial/Processus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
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
    std::shared_ptr<const Descripteur> ouvert;
    QByteArray contenu;
    unsigned proprietaire = 0;
};

// The folder where the program writes its locks, where minicom and picocom look.
inline constexpr char kDossierVerrous[] = "/run/lock";

// The name of a lock of this path, as minicom makes it: the path below /dev with its
// slashes as "_" ("LCK..ttyUSB0", "LCK..pts_3", "LCK..serial_by-id_usb-…"), and outside
// /dev its last component ("LCK..com5" for a link /tmp/com5).
QByteArray nomVerrou(const QByteArray& chemin);

// The lock file of this path (as bytes, "/dev/ttyUSB0") in the system's lock folder
// ("/run/lock/LCK..ttyUSB0"; /var/lock is a link to it).
QByteArray cheminVerrou(const QByteArray& peripherique);

// Judges the lock at `chemin`, read without ever blocking or following a link. Nothing
// there is Libre. Stale is Perime: one whose PID is dead, one that names no process and is
// older than kJeunesseVerrouS, one with this process's PID that no port of this process took
// (left by the program this process was before an exec). A live PID, or an empty or
// unreadable lock its writer may still be filling, is Detenu. What no program writes (a
// link, a pipe, a device, a folder, a huge file) is Refuse.
Verrou jugerVerrou(const QByteArray& chemin);
inline constexpr int kJeunesseVerrouS = 5;
// Removes the stale lock `perime` was judged of, only if it is still that very file, as it
// was: then Libre. It is first swapped with a fresh lock of this process's own, so that its
// name is never empty; what came out is removed only if it is that file. Refuse when it may
// not be removed; when another program made a lock of its own there since, that one is
// judged (and never removed unless stale in turn). The open keeps the fresh lock instead.
Verrou retirerPerime(const QByteArray& chemin, const Verrou& perime);
// What a lock that is not Libre refuses: why (Refuse), or Occupe by its holder.
EchecPort echecDuVerrou(const Verrou& verrou);

// Who holds a flock() on a file, as /proc/locks tells: its PID, and its name when /proc tells
// it.
struct DetenteurFlock {
    qint64 pid = 0;
    QString programme;
};
// Of the file open at `descripteur`; nothing when /proc/locks names nobody.
std::optional<DetenteurFlock> detenteurFlock(int descripteur);
// The same, of the file that stat() described, without opening it.
std::optional<DetenteurFlock> detenteurFlock(const struct stat& fichier);
// What a flock() held by `detenteur` refuses: Occupe, by its holder when it is known.
EchecPort echecDuFlock(const std::optional<DetenteurFlock>& detenteur);

// Devices. Unix 98 pseudo-terminals' slaves; a terminal of any kind (its sysfs class is
// "tty"; without sysfs, every character device may be one, and the open tells); a node
// that is `peripherique`: the same device numbers, and for a pseudo-terminal, whose
// numbers another devpts instance (a container's) reuses, the same instance.
bool esclavePseudoTerminal(dev_t d);
// The device a path leads to, through links, as bytes; the path itself when it leads
// nowhere.
QByteArray cheminReel(const QByteArray& chemin);
bool estUnTerminal(dev_t d);
bool estLePeripherique(const struct stat& noeud, const struct stat& peripherique);
inline constexpr unsigned kMajeurTty = 5; // /dev/tty (0), /dev/console (1), /dev/ptmx (2)
inline constexpr unsigned kMineurTty = 0;
inline constexpr unsigned kMineurConsole = 1;
inline constexpr unsigned kMineurPtmx = 2;

// Points where a test holds the program still to make a race happen, unset otherwise: a
// stale lock's place just taken by this process's fresh lock, before what came out is
// judged; and the device just opened, before the line is held.
namespace essais {
inline std::function<void(const QByteArray& verrou)> pendantLeRetrait;
inline std::function<void(int descripteur)> avantLaReservation;
} // namespace essais

// An account's and a group's names, as they can be shown; the number when the system has
// no name for it.
QString nomCompte(uid_t compte);
QString nomGroupe(gid_t groupe);

// The program's own locks on a line, made before the device is opened and removed when it
// is given back. Each is made in kDossierVerrous, atomically (it is there only if nobody's
// was), in the format of Debian's terminals: the PID in ten characters and a newline. One
// for each name another program may know the line by: the name given, each link on the
// way, the device (nomsEnChemin, nomVerrou), and udev's names for it. Only the lock file's own
// judgement of another's lock decides (jugerVerrou): a live one refuses the line, a stale
// one gives its place to this process's (remplacerPerime).
class VerrousPoses {
public:
    VerrousPoses() = default;
    VerrousPoses(VerrousPoses&& autres) noexcept; // and no copy, no assignment
    ~VerrousPoses() { lever(); }

    // Makes every lock of the line named `chemin`, and of udev's names for its device in
    // `nomsStables` (by-id, by-path), once; on a failure, why is returned, and those made go
    // with the object (Occupe
    // with the holder, the refusal of what stands at a lock's place, or VerrouImpossible
    // when the folder does not take it).
    ResultatPort poser(const QByteArray& chemin, const QByteArray& nomsStables);
    // What poser() would meet, read and judged without making or removing any lock: another's
    // lock, or a lock folder that does not take this process's.
    [[nodiscard]] static ResultatPort lire(const QByteArray& chemin, const QByteArray& nomsStables);
    // Removes the locks made, each only if it is still the very file this process made
    // (another program may have taken a lock's place since, by whatever way).
    void lever();

private:
    // Every name of the line, udev's among them (also given apart in `deUdev`), the device last.
    static QList<QByteArray> nomsDeLaLigne(const QByteArray& chemin, const QByteArray& nomsStables,
                                           QList<QByteArray>* deUdev = nullptr);
    ResultatPort poserUn(const QByteArray& fichier);
    QList<QByteArray> m_chemins;
    std::vector<Descripteur> m_descripteurs; // each lock kept open, to know it for the same file
};

} // namespace volet
