// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VerrouLigne.h"

#include "common/Echappement.h"
#include "serial/NomsStables.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace volet {

namespace {

// A lock holds a PID, a name and a host: anything much larger is not one.
constexpr qint64 kTailleMaxVerrou = 1024;

Verrou refus(Cause cause, const QByteArray& chemin, unsigned mode = 0,
             const QString& detail = QString())
{
    Verrou v;
    v.etat = Verrou::Etat::Refuse;
    v.echec = echecDe(cause, 0, detail);
    v.echec.fichier = nomAffichable(chemin);
    v.echec.mode = mode;
    return v;
}

// The PID a lock holds, read as minicom reads it: four bytes are a binary PID (Kermit's),
// unless they are all digits, blanks and line ends ("1009", "  1\n"), which no binary PID
// of a live process is; otherwise as scanf's "%d" reads text, blanks and line ends skipped,
// an optional sign, the first number, whatever follows ("      1234 minicom root",
// "1234\0", "1234\r\n", "1234,tio"). 0 when it names no process.
qint64 pidDuVerrou(const QByteArray& contenu)
{
    const bool texte = std::all_of(contenu.begin(), contenu.end(), [](char c) {
        return std::isdigit(uchar(c)) || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    });
    if (contenu.size() == qsizetype(sizeof(int)) && !texte) {
        int binaire = 0;
        std::memcpy(&binaire, contenu.constData(), sizeof binaire);
        return std::max(binaire, 0);
    }
    qsizetype i = 0;
    while (i < contenu.size() && std::isspace(static_cast<unsigned char>(contenu[i])))
        ++i;
    const bool negatif = i < contenu.size() && contenu[i] == '-';
    if (i < contenu.size() && (contenu[i] == '+' || contenu[i] == '-'))
        ++i;
    qint64 pid = 0;
    for (qsizetype fin = i;
         fin < contenu.size() && fin - i < 18 && std::isdigit(uchar(contenu[fin])); ++fin)
        pid = pid * 10 + (contenu[fin] - '0');
    return negatif ? 0 : pid;
}

// The locks the ports of this process hold; only the window's thread touches them. Never
// destroyed: the port is given back from an exit handler too, after the statics have gone.
QSet<QByteArray>& posesIci()
{
    static auto* poses = new QSet<QByteArray>;
    return *poses;
}

// Whether the process lives: a zombie whose threads are all gone is dead, though kill()
// still finds it until its parent reaps it. /proc is asked only when it is this process's
// own (its "self" is this PID): another PID namespace's would not know the PID. What /proc
// does not show (another account's process, under hidepid) lives.
bool vivant(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    char soi[32] = {};
    if (::readlink("/proc/self", soi, sizeof soi - 1) <= 0 || std::atoll(soi) != ::getpid())
        return true;
    char chemin[48];
    std::snprintf(chemin, sizeof chemin, "/proc/%lld/stat", static_cast<long long>(pid));
    char ligne[512] = {};
    if (!lireFichierCourt(chemin, ligne, sizeof ligne))
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; // gone since, or hidden
    const char* apres = std::strrchr(ligne, ')');
    if (!apres || std::strncmp(apres, ") Z", 3) != 0)
        return true;
    // A zombie leader whose other threads still run is a live process.
    std::snprintf(chemin, sizeof chemin, "/proc/%lld/task", static_cast<long long>(pid));
    DIR* taches = ::opendir(chemin);
    if (!taches)
        return false;
    int nombre = 0;
    while (const dirent* t = ::readdir(taches))
        nombre += t->d_name[0] != '.';
    ::closedir(taches);
    return nombre > 1;
}

// Whether a file's time `date` is less than kJeunesseVerrouS old: one from the future is not.
bool jeune(const timespec& date)
{
    timespec maintenant{};
    ::clock_gettime(CLOCK_REALTIME, &maintenant);
    const qint64 age = (qint64(maintenant.tv_sec) - date.tv_sec) * 1000000000 +
                       (maintenant.tv_nsec - date.tv_nsec);
    return age >= 0 && age < qint64(kJeunesseVerrouS) * 1000000000;
}

// The path with its "." and ".." steps resolved by name, as a link's target reads.
QByteArray sansDetours(const QByteArray& chemin)
{
    QList<QByteArray> pas;
    for (const QByteArray& p : chemin.split('/')) {
        if (p.isEmpty() || p == ".")
            continue;
        if (p == "..") {
            if (!pas.isEmpty())
                pas.removeLast();
            continue;
        }
        pas.append(p);
    }
    return (chemin.startsWith('/') ? "/" : "") + pas.join('/');
}

// Whether the file at `chemin` is the one open at `descripteur`.
bool memeFichier(int descripteur, const QByteArray& chemin)
{
    struct stat ouvert {};
    struct stat nomme {};
    return ::fstat(descripteur, &ouvert) == 0 && ::lstat(chemin.constData(), &nomme) == 0 &&
           ouvert.st_dev == nomme.st_dev && ouvert.st_ino == nomme.st_ino;
}

// Whether the file open at `descripteur` holds `contenu`, and nothing more.
bool tient(int descripteur, const QByteArray& contenu)
{
    QByteArray lu(contenu.size() + 1, Qt::Uninitialized);
    const ssize_t n = ::pread(descripteur, lu.data(), size_t(lu.size()), 0);
    return n == contenu.size() && lu.left(n) == contenu;
}

// Removes this process's own lock at `chemin`, only if it is still the file open at
// `descripteur` and still holds `contenu`: another program may have taken its place, by
// whatever rule of its own, and its lock is left as it is.
void retirerSiLeMien(const QByteArray& chemin, int descripteur, const QByteArray& contenu)
{
    if (memeFichier(descripteur, chemin) && tient(descripteur, contenu))
        ::unlink(chemin.constData());
}

// Whether the process `pid` has this very device open (Vrai), or only another terminal
// than its own controlling one (Autre), or neither (Non); nothing when its descriptors are
// not ours to see.
enum class Ouverture { Non, Vrai, Autre };
std::optional<Ouverture> ouvertPar(qint64 pid, const struct stat& peripherique)
{
    const Descripteur proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char numero[24];
    std::snprintf(numero, sizeof numero, "%lld", static_cast<long long>(pid));
    int session = 0;
    dev_t sienne = 0;
    if (!lireStat(proc.fd(), numero, session, sienne))
        sienne = 0;
    Ouverture ouvert = Ouverture::Non;
    const bool vu =
        proc.ouvert() && pourChaquePeripheriqueOuvert(
                             proc.fd(), numero, [&](int, const char*, const struct stat& info) {
                                 if (estLePeripherique(info, peripherique)) {
                                     ouvert = Ouverture::Vrai;
                                     return false;
                                 }
                                 if (info.st_rdev != sienne && major(info.st_rdev) != kMajeurTty &&
                                     estUnTerminal(info.st_rdev))
                                     ouvert = Ouverture::Autre;
                                 return true;
                             });
    return vu ? std::optional<Ouverture>(ouvert) : std::nullopt;
}

// The path as given, each link it goes through, and the device it ends on, each once:
// another program may have been given any of them, and locks it under that name.
QList<QByteArray> nomsEnChemin(const QByteArray& chemin)
{
    QList<QByteArray> noms{chemin};
    QByteArray courant = chemin;
    // As many links as the system follows before it calls it a loop.
    for (int i = 0; i < 40; ++i) {
        char cible[PATH_MAX];
        const ssize_t n = ::readlink(courant.constData(), cible, sizeof cible - 1);
        if (n <= 0)
            break;
        const QByteArray lu(cible, n);
        courant =
            sansDetours(lu.startsWith('/') ? lu : courant.left(courant.lastIndexOf('/') + 1) + lu);
        if (noms.contains(courant))
            break;
        noms.append(courant);
    }
    if (const QByteArray reel = cheminReel(chemin); !noms.contains(reel))
        noms.append(reel);
    return noms;
}

// This process's lock, as Debian's terminals write theirs: the PID in ten characters.
QByteArray texteVerrou() { return QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n'; }

// A fresh lock of this process's own at `chemin`, readable by every program whatever the
// umask: its descriptor, or none, with errno.
Descripteur nouveauVerrou(const QByteArray& chemin)
{
    Descripteur fd(::open(chemin.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
    if (!fd.ouvert())
        return fd;
    const QByteArray texte = texteVerrou();
    ssize_t ecrit = 0;
    if (::fchmod(fd.fd(), 0644) != 0 ||
        (ecrit = ::write(fd.fd(), texte.constData(), size_t(texte.size()))) != texte.size()) {
        const int erreur = ecrit >= 0 && ecrit < texte.size() ? ENOSPC : errno; // short: full
        ::unlink(chemin.constData()); // half made, and nobody's yet
        fd.fermer();
        errno = erreur;
    }
    return fd;
}

// What became of a stale lock: Libre, with `pose` the descriptor of this process's fresh
// lock, which stands at its name now; or the lock found there instead, judged; or why not.
struct Remplacement {
    Verrou verrou;
    Descripteur pose;
};

// Puts this process's fresh lock in the place of the stale one `perime` was judged of, in
// one step that never leaves the name empty (a program that honours locks finds either
// lock, both live to it), then looks at what came out: the stale file itself goes; any
// other (a faster cleaner's fresh lock) is put back, and judged.
Remplacement remplacerPerime(const QByteArray& chemin, const Verrou& perime)
{
    static unsigned long compteur = 0;
    Remplacement r;
    r.verrou = perime;
    for (int reprises = 3;; --reprises) {
        const QByteArray aCote = chemin + ".volet-" + QByteArray::number(::getpid()) + '-' +
                                 QByteArray::number(++compteur);
        Descripteur fd = nouveauVerrou(aCote);
        if (!fd.ouvert()) {
            r.verrou = refus(Cause::VerrouImpossible, chemin, 0, texteErreurSysteme(errno));
            return r;
        }
        if (::renameat2(AT_FDCWD, aCote.constData(), AT_FDCWD, chemin.constData(),
                        RENAME_EXCHANGE) != 0) {
            const int erreur = errno;
            // Removed meanwhile: the name is free, and this lock takes it if nobody's did.
            if (erreur == ENOENT && ::renameat2(AT_FDCWD, aCote.constData(), AT_FDCWD,
                                                chemin.constData(), RENAME_NOREPLACE) == 0) {
                r.verrou = {};
                r.pose = std::move(fd);
                return r;
            }
            ::unlink(aCote.constData());
            fd.fermer();
            if (erreur == ENOENT || erreur == EEXIST) {
                r.verrou = jugerVerrou(chemin);
            } else if (erreur == EACCES || erreur == EPERM) {
                r.verrou = refus(Cause::VerrouPerimeDAutrui, chemin);
                r.verrou.echec.proprietaire = nomCompte(perime.proprietaire);
                return r;
            } else {
                r.verrou = refus(Cause::VerrouPerimeTenace, chemin, 0, texteErreurSysteme(erreur));
                return r;
            }
        } else {
            if (const auto& pendant = essais::pendantLeRetrait)
                pendant(chemin);
            const int juge = r.verrou.ouvert->fd();
            if (memeFichier(juge, aCote) && tient(juge, r.verrou.contenu)) {
                ::unlink(aCote.constData());
                // Still at the name: a cleaner of a rule of its own may have removed it since.
                if (memeFichier(fd.fd(), chemin)) {
                    r.verrou = {};
                    r.pose = std::move(fd);
                    return r;
                }
                fd.fermer();
                r.verrou = jugerVerrou(chemin);
                return r; // Libre: the caller makes its lock again; or whoever took the name
            }
            // Another's: back at its name, and this process's lock, which came out, goes. If the
            // swap back fails (the name emptied meanwhile by a cleaner of a rule of its own),
            // this process's lock goes from the name, if it is still there, and the other's goes
            // back alone, unless yet another lock took the name: then it is nobody's any more.
            if (::renameat2(AT_FDCWD, aCote.constData(), AT_FDCWD, chemin.constData(),
                            RENAME_EXCHANGE) == 0) {
                retirerSiLeMien(aCote, fd.fd(), texteVerrou());
            } else {
                retirerSiLeMien(chemin, fd.fd(), texteVerrou());
                if (::renameat2(AT_FDCWD, aCote.constData(), AT_FDCWD, chemin.constData(),
                                RENAME_NOREPLACE) != 0)
                    ::unlink(aCote.constData());
            }
            fd.fermer();
            r.verrou = jugerVerrou(chemin);
        }
        if (r.verrou.etat != Verrou::Etat::Perime)
            return r;
        if (reprises == 0) {
            r.verrou = refus(Cause::Occupe, chemin); // taken and given up all the while
            return r;
        }
    }
}

// A lock outside /dev is named after a link's last name alone: two links of the same name,
// to two devices, share it. Held by a program that has another line open and not this
// device, it is that: said so, with the way out.
EchecPort homonyme(EchecPort echec, const QByteArray& fichier, const QByteArray& nom,
                   const QByteArray& reel)
{
    // Only a holder seen with another line open is that: one that has not opened any yet
    // may be about to open this one.
    struct stat peripherique {};
    if (echec.cause != Cause::Occupe || echec.pid <= 0 || nom.startsWith("/dev/") ||
        ::stat(reel.constData(), &peripherique) != 0 ||
        ouvertPar(echec.pid, peripherique).value_or(Ouverture::Non) != Ouverture::Autre)
        return echec;
    echec.cause = Cause::VerrouHomonyme;
    echec.fichier = nomAffichable(fichier);
    echec.detail = nomAffichable(nom.mid(nom.lastIndexOf('/') + 1));
    return echec;
}

} // namespace

bool esclavePseudoTerminal(dev_t d) { return major(d) >= 136 && major(d) <= 143; }

QByteArray cheminReel(const QByteArray& chemin)
{
    char reel[PATH_MAX];
    return ::realpath(chemin.constData(), reel) ? QByteArray(reel) : chemin;
}

bool estUnTerminal(dev_t d)
{
    if (esclavePseudoTerminal(d))
        return true;
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/sys/dev/char/%u:%u/subsystem", major(d), minor(d));
    char classe[PATH_MAX];
    const ssize_t n = ::readlink(chemin, classe, sizeof classe - 1);
    if (n <= 0)
        return ::access("/sys/dev/char", F_OK) != 0;
    classe[n] = '\0';
    const char* nom = std::strrchr(classe, '/');
    return std::strcmp(nom ? nom + 1 : classe, "tty") == 0;
}

bool estLePeripherique(const struct stat& noeud, const struct stat& peripherique)
{
    return S_ISCHR(noeud.st_mode) && noeud.st_rdev == peripherique.st_rdev &&
           (!esclavePseudoTerminal(noeud.st_rdev) || noeud.st_dev == peripherique.st_dev);
}

QString nomCompte(uid_t compte)
{
    const passwd* p = ::getpwuid(compte);
    return p ? nomAffichable(p->pw_name) : QString::number(compte);
}

QString nomGroupe(gid_t groupe)
{
    const group* g = ::getgrgid(groupe);
    return g ? nomAffichable(g->gr_name) : QString::number(groupe);
}

QByteArray nomVerrou(const QByteArray& chemin)
{
    // Outside /dev, the last name holds no slash.
    QByteArray nom =
        chemin.startsWith("/dev/") ? chemin.mid(5) : chemin.mid(chemin.lastIndexOf('/') + 1);
    return "LCK.." + nom.replace('/', '_');
}

QByteArray cheminVerrou(const QByteArray& peripherique)
{
    return QByteArray(kDossierVerrous) + '/' + nomVerrou(peripherique);
}

Verrou jugerVerrou(const QByteArray& chemin)
{
    struct stat info {};
    if (::lstat(chemin.constData(), &info) != 0)
        return {}; // no lock
    if (!S_ISREG(info.st_mode))
        return refus(Cause::PasUnVerrou, chemin, info.st_mode);
    // Never blocks, never follows a link put there since: what opens is what was seen.
    const int ouvert =
        ::open(chemin.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (ouvert < 0) {
        const int erreur = errno;
        if (erreur == ENOENT)
            return {};
        if (erreur == ELOOP)
            return refus(Cause::PasUnVerrou, chemin, S_IFLNK);
        // Its writer may have just made it, and not yet opened it to all.
        if ((erreur == EACCES || erreur == EPERM) && jeune(info.st_mtim)) {
            Verrou recent;
            recent.etat = Verrou::Etat::Detenu;
            return recent;
        }
        return refus(Cause::VerrouIllisible, chemin, 0, texteErreurSysteme(erreur));
    }
    const auto fd = std::make_shared<const Descripteur>(ouvert);
    if (::fstat(fd->fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return refus(Cause::PasUnVerrou, chemin, info.st_mode);
    if (info.st_size > kTailleMaxVerrou) {
        Verrou v = refus(Cause::VerrouTropGrand, chemin);
        v.echec.nombre = info.st_size;
        return v;
    }
    Verrou verrou;
    verrou.ouvert = fd;
    // Read whole: a stale lock is removed only while it still holds all of this (the serial
    // library's, with its host's and its boot's identities, is 85 bytes).
    QByteArray contenu(kTailleMaxVerrou, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::read(fd->fd(), contenu.data(), size_t(contenu.size()));
    while (n < 0 && errno == EINTR);
    contenu.truncate(std::max<ssize_t>(n, 0));

    const qint64 pid = pidDuVerrou(contenu);
    const bool aNous = pid == ::getpid();
    if (aNous ? posesIci().contains(chemin) : vivant(pid)) {
        verrou.etat = Verrou::Etat::Detenu;
        verrou.pid = pid;
        verrou.programme = nomProcessus(pid);
        return verrou;
    }
    // Empty or unreadable: its writer may have just made it, and be writing its PID.
    if (pid == 0 && contenu.trimmed().isEmpty() && jeune(info.st_mtim)) {
        verrou.etat = Verrou::Etat::Detenu;
        return verrou;
    }
    // Its writer is gone (or it names nobody, or it is this process's before an exec):
    // stale, as every program that honours these locks takes it.
    verrou.etat = Verrou::Etat::Perime;
    verrou.contenu = contenu;
    verrou.proprietaire = info.st_uid;
    return verrou;
}

Verrou retirerPerime(const QByteArray& chemin, const Verrou& perime)
{
    const Remplacement r = remplacerPerime(chemin, perime);
    if (r.pose.ouvert())
        retirerSiLeMien(chemin, r.pose.fd(), texteVerrou());
    return r.pose.ouvert() ? Verrou{} : r.verrou;
}

EchecPort echecDuVerrou(const Verrou& verrou)
{
    if (verrou.etat == Verrou::Etat::Refuse)
        return verrou.echec;
    EchecPort e = echecDe(Cause::Occupe);
    e.programme = verrou.programme;
    e.pid = verrou.pid;
    return e;
}

std::optional<DetenteurFlock> detenteurFlock(int descripteur)
{
    struct stat info {};
    return ::fstat(descripteur, &info) == 0 ? detenteurFlock(info) : std::nullopt;
}

EchecPort echecDuFlock(const std::optional<DetenteurFlock>& detenteur)
{
    EchecPort e = echecDe(Cause::Occupe);
    if (detenteur) {
        e.programme = detenteur->programme;
        e.pid = detenteur->pid;
    }
    return e;
}

std::optional<DetenteurFlock> detenteurFlock(const struct stat& info)
{
    QFile verrous(QStringLiteral("/proc/locks"));
    if (!verrous.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF", the file as its file system's numbers in
    // hexadecimal and its inode; "1: -> FLOCK …" for one that waits.
    const QByteArray fichier = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') +
                               ':' +
                               QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') +
                               ':' + QByteArray::number(quint64(info.st_ino));
    for (const QByteArray& ligne : verrous.readAll().split('\n')) {
        QList<QByteArray> champs = ligne.simplified().split(' ');
        if (champs.size() < 6 || champs[1] != "FLOCK" || champs[5] != fichier)
            continue;
        const qint64 pid = champs[4].toLongLong();
        return DetenteurFlock{pid, nomProcessus(pid)};
    }
    return std::nullopt;
}

VerrousPoses::VerrousPoses(VerrousPoses&& autres) noexcept
    : m_chemins(std::exchange(autres.m_chemins, {}))
    , m_descripteurs(std::exchange(autres.m_descripteurs, {}))
{
}

QList<QByteArray> VerrousPoses::nomsDeLaLigne(const QByteArray& chemin,
                                              const QByteArray& nomsStables,
                                              QList<QByteArray>* deUdev)
{
    QList<QByteArray> noms = nomsEnChemin(chemin);
    // A program given udev's name for the device (as the README advises) locks that name.
    const QList<QByteArray> udev = nomsDUdev(noms.last(), nomsStables);
    for (const QByteArray& nom : udev)
        if (!noms.contains(nom))
            noms.insert(noms.size() - 1, nom);
    if (deUdev)
        *deUdev = udev;
    return noms;
}

ResultatPort VerrousPoses::lire(const QByteArray& chemin, const QByteArray& nomsStables)
{
    // A stale lock is no refusal: the open removes it.
    for (const QByteArray& nom : nomsDeLaLigne(chemin, nomsStables))
        if (const Verrou v = jugerVerrou(cheminVerrou(nom));
            v.etat == Verrou::Etat::Detenu || v.etat == Verrou::Etat::Refuse)
            return Echec{echecDuVerrou(v)};
    // The folder must take this process's locks, as the open makes them.
    if (::access(kDossierVerrous, W_OK) != 0) {
        const int erreur = errno;
        return Echec{refus(Cause::VerrouImpossible,
                           cheminVerrou(nomsDeLaLigne(chemin, nomsStables).constFirst()), 0,
                           texteErreurSysteme(erreur))
                         .echec};
    }
    return {};
}

ResultatPort VerrousPoses::poser(const QByteArray& chemin, const QByteArray& nomsStables)
{
    QList<QByteArray> deUdev;
    const QList<QByteArray> noms = nomsDeLaLigne(chemin, nomsStables, &deUdev);
    const QByteArray reel = noms.last();
    QList<QByteArray> fichiers;
    QList<QByteArray> nomsDesFichiers;
    for (const QByteArray& nom : noms)
        if (const QByteArray f = cheminVerrou(nom); !fichiers.contains(f)) {
            fichiers.append(f);
            nomsDesFichiers.append(nom);
        }
    for (qsizetype i = 0; i < fichiers.size(); ++i) {
        if (auto pose = poserUn(fichiers[i]); !pose) {
            return Echec{deUdev.contains(nomsDesFichiers[i])
                             ? pose.erreur()
                             : homonyme(pose.erreur(), fichiers[i], nomsDesFichiers[i], reel)};
        }
    }
    return {};
}

ResultatPort VerrousPoses::poserUn(const QByteArray& fichier)
{
    // Twice at most: a lock that was gone by the time it was judged is tried once more.
    for (int essai = 0; essai < 2; ++essai) {
        Descripteur fd = nouveauVerrou(fichier);
        if (!fd.ouvert() && errno != EEXIST)
            return Echec{
                refus(Cause::VerrouImpossible, fichier, 0, texteErreurSysteme(errno)).echec};
        if (!fd.ouvert()) {
            Verrou v = jugerVerrou(fichier);
            if (v.etat == Verrou::Etat::Perime) {
                Remplacement r = remplacerPerime(fichier, v);
                v = r.verrou;
                fd = std::move(r.pose);
            }
            if (!fd.ouvert() && v.etat != Verrou::Etat::Libre)
                return Echec{echecDuVerrou(v)};
        }
        if (fd.ouvert()) {
            m_chemins.append(fichier);
            m_descripteurs.push_back(std::move(fd));
            posesIci().insert(fichier);
            return {};
        }
    }
    return Echec{echecDe(Cause::Occupe)};
}

void VerrousPoses::lever()
{
    for (qsizetype i = 0; i < m_chemins.size(); ++i) {
        posesIci().remove(m_chemins[i]);
        retirerSiLeMien(m_chemins[i], m_descripteurs[size_t(i)].fd(), texteVerrou());
    }
    m_chemins.clear();
    m_descripteurs.clear();
}

} // namespace volet
