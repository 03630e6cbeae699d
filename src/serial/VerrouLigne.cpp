// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VerrouLigne.h"

#include "common/Echappement.h"
#include "serial/NomsStables.h"

#include <QFile>
#include <QSet>

#include <algorithm>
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

// The folders where the programs of a Debian system look for a device's lock (the second
// is where the serial library writes when the first is missing).
constexpr const char* kDossiersVerrou[] = {"/var/lock", "/run/lock"};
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

// The PID a lock holds, read as minicom reads it: four bytes are a binary PID (Kermit's);
// otherwise as scanf's "%d" reads text, blanks and line ends skipped, an optional sign, the
// first number, whatever follows ("      1234 minicom root", "1234\0", "1234\r\n",
// "1234,tio"). 0 when it names no process.
qint64 pidDuVerrou(const QByteArray& contenu)
{
    if (contenu.size() == qsizetype(sizeof(int))) {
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

bool vivant(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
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

// 0 when it was removed; kAutreFichier when another file stands there now; otherwise
// the errno of the move.
constexpr int kAutreFichier = -1;

// Removes the file at `chemin` only if it is still the one open at `descripteur`, and still
// holds `contenu`: moved aside in one step to a name of this process's own, looked at there,
// then removed, or put back if it is another's now (never over one made since).
int retirerSiLeMeme(const QByteArray& chemin, int descripteur, const QByteArray& contenu)
{
    static unsigned long compteur = 0;
    const QByteArray aCote =
        chemin + ".volet-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++compteur);
    if (::rename(chemin.constData(), aCote.constData()) != 0)
        return errno == ENOENT ? 0 : errno;
    struct stat ouvert {};
    struct stat pose {};
    QByteArray lu(contenu.size() + 1, Qt::Uninitialized);
    const ssize_t n = ::pread(descripteur, lu.data(), size_t(lu.size()), 0);
    if (::fstat(descripteur, &ouvert) == 0 && ::lstat(aCote.constData(), &pose) == 0 &&
        ouvert.st_dev == pose.st_dev && ouvert.st_ino == pose.st_ino && n == contenu.size() &&
        lu.left(n) == contenu) {
        ::unlink(aCote.constData());
        return 0;
    }
    // Another's: back where it was. If yet another lock was made there meanwhile, that one
    // holds the name now, and this one, which nobody finds any more, goes.
    if (::renameat2(AT_FDCWD, aCote.constData(), AT_FDCWD, chemin.constData(), RENAME_NOREPLACE) !=
        0)
        ::unlink(aCote.constData());
    return kAutreFichier;
}

// Whether the process `pid` has this very device open: the same node of the same file
// system (another container's /dev/pts/0 has the same numbers). Nothing when its
// descriptors are not ours to see.
std::optional<bool> ouvertPar(qint64 pid, const struct stat& peripherique)
{
    char chemin[32];
    std::snprintf(chemin, sizeof chemin, "/proc/%lld/fd", static_cast<long long>(pid));
    const int dossier = ::open(chemin, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0)
        return std::nullopt;
    DIR* fds = ::fdopendir(dossier);
    if (!fds) {
        ::close(dossier);
        return std::nullopt;
    }
    bool ouvert = false;
    while (const dirent* e = ::readdir(fds)) {
        struct stat info {};
        if (e->d_name[0] != '.' && ::fstatat(dossier, e->d_name, &info, 0) == 0 &&
            info.st_rdev == peripherique.st_rdev && info.st_dev == peripherique.st_dev &&
            info.st_ino == peripherique.st_ino) {
            ouvert = true;
            break;
        }
    }
    ::closedir(fds);
    return ouvert;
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
    char reel[PATH_MAX];
    if (::realpath(chemin.constData(), reel) && !noms.contains(QByteArray(reel)))
        noms.append(QByteArray(reel));
    return noms;
}

// Judges the lock, and removes it if stale: Libre, Detenu or Refuse.
Verrou lireVerrou(const QByteArray& chemin)
{
    const Verrou verrou = jugerVerrou(chemin);
    return verrou.etat == Verrou::Etat::Perime ? retirerPerime(chemin, verrou) : verrou;
}

// This process's lock, as Debian's terminals write theirs: the PID in ten characters.
QByteArray texteVerrou() { return QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n'; }

bool dansLeDossierDesVerrous(const QByteArray& fichier)
{
    char dossier[PATH_MAX];
    char pose[PATH_MAX];
    return ::realpath(fichier.left(fichier.lastIndexOf('/')).constData(), dossier) &&
           ::realpath(kDossierVerrous, pose) && std::strcmp(dossier, pose) == 0;
}

// A lock outside /dev is named after a link's last name alone: two links of the same name,
// to two devices, share it. Held by a program that does not have this device open, it is
// that: said so, with the way out.
EchecPort homonyme(EchecPort echec, const QByteArray& fichier, const QByteArray& nom,
                   const QByteArray& reel)
{
    struct stat peripherique {};
    if (echec.cause != Cause::Occupe || echec.pid <= 0 || nom.startsWith("/dev/") ||
        ::stat(reel.constData(), &peripherique) != 0 ||
        ouvertPar(echec.pid, peripherique).value_or(true))
        return echec;
    echec.cause = Cause::VerrouHomonyme;
    echec.fichier = nomAffichable(fichier);
    echec.detail = nomAffichable(nom.mid(nom.lastIndexOf('/') + 1));
    return echec;
}

} // namespace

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

QString nomProcessus(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    QByteArray nom = comm.read(64);
    if (nom.endsWith('\n'))
        nom.chop(1);
    return nomAffichable(nom); // the program chose it: it may hold anything
}

QByteArray nomVerrou(const QByteArray& chemin)
{
    // Outside /dev, the last name holds no slash.
    QByteArray nom =
        chemin.startsWith("/dev/") ? chemin.mid(5) : chemin.mid(chemin.lastIndexOf('/') + 1);
    return "LCK.." + nom.replace('/', '_');
}

QList<QByteArray> cheminsVerrou(const QByteArray& peripherique)
{
    QList<QByteArray> chemins;
    QList<QByteArray> dossiers;
    for (const char* dossier : kDossiersVerrou) {
        char reel[PATH_MAX];
        if (!::realpath(dossier, reel))
            continue;
        if (dossiers.contains(QByteArray(reel)))
            continue; // /var/lock is a link to /run/lock
        dossiers.append(QByteArray(reel));
        chemins.append(QByteArray(dossier) + '/' + nomVerrou(peripherique));
    }
    return chemins;
}

Verrou jugerVerrou(const QByteArray& chemin)
{
    struct stat info {};
    if (::lstat(chemin.constData(), &info) != 0)
        return {}; // no lock
    if (!S_ISREG(info.st_mode))
        return refus(Cause::PasUnVerrou, chemin, info.st_mode);
    // Never blocks, never follows a link put there since: what opens is what was seen.
    const int fd =
        ::open(chemin.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return refus(Cause::PasUnVerrou, chemin, S_IFLNK);
        // Its writer may have just made it, and not yet opened it to all.
        if ((errno == EACCES || errno == EPERM) &&
            std::time(nullptr) - info.st_mtime < kJeunesseVerrouS) {
            Verrou jeune;
            jeune.etat = Verrou::Etat::Detenu;
            return jeune;
        }
        return refus(Cause::VerrouIllisible, chemin, 0, texteErreurSysteme(errno));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refus(Cause::PasUnVerrou, chemin, info.st_mode);
    }
    if (info.st_size > kTailleMaxVerrou) {
        ::close(fd);
        Verrou v = refus(Cause::VerrouTropGrand, chemin);
        v.echec.nombre = info.st_size;
        return v;
    }
    Verrou verrou;
    verrou.ouvert = std::shared_ptr<const int>(new int(fd), [](const int* f) {
        ::close(*f);
        delete f;
    });
    // Read whole: a stale lock is removed only while it still holds all of this (the serial
    // library's, with its host's and its boot's identities, is 85 bytes).
    QByteArray contenu(kTailleMaxVerrou, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::read(fd, contenu.data(), size_t(contenu.size()));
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
    if (pid == 0 && contenu.trimmed().isEmpty() &&
        std::time(nullptr) - info.st_mtime < kJeunesseVerrouS) {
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

// Two programs that clear one stale lock at once: the slower one finds the faster one's
// fresh lock in its place, and judges that one.
Verrou retirerPerime(const QByteArray& chemin, const Verrou& perime)
{
    Verrou v = perime;
    for (int reprises = 3;; --reprises) {
        switch (const int erreur = retirerSiLeMeme(chemin, *v.ouvert, v.contenu)) {
        case 0: return {};
        case kAutreFichier:
            v = jugerVerrou(chemin);
            if (v.etat != Verrou::Etat::Perime)
                return v;
            if (reprises == 0)
                return refus(Cause::Occupe, chemin); // taken and given up all the while
            break;
        case EACCES:
        case EPERM: {
            Verrou autrui = refus(Cause::VerrouPerimeDAutrui, chemin);
            autrui.echec.proprietaire = nomCompte(v.proprietaire);
            return autrui;
        }
        default: return refus(Cause::VerrouPerimeTenace, chemin, 0, texteErreurSysteme(erreur));
        }
    }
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

Verrou detenteurFlock(int descripteur)
{
    struct stat info {};
    return ::fstat(descripteur, &info) == 0 ? detenteurFlock(info) : Verrou{};
}

Verrou detenteurFlock(const struct stat& info)
{
    QFile verrous(QStringLiteral("/proc/locks"));
    if (!verrous.open(QIODevice::ReadOnly))
        return {};
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF", the file as its file system's numbers in
    // hexadecimal and its inode; "1: -> FLOCK …" for one that waits.
    const QByteArray fichier = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') +
                               ':' +
                               QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') +
                               ':' + QByteArray::number(quint64(info.st_ino));
    for (const QByteArray& ligne : verrous.readAll().split('\n')) {
        QList<QByteArray> champs = ligne.simplified().split(' ');
        if (champs.size() > 1 && champs[1] == "->")
            continue;
        if (champs.size() < 6 || champs[1] != "FLOCK" || champs[5] != fichier)
            continue;
        Verrou v;
        v.etat = Verrou::Etat::Detenu;
        v.pid = champs[4].toLongLong();
        v.programme = nomProcessus(v.pid);
        return v;
    }
    return {};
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
        for (const QByteArray& f : cheminsVerrou(nom))
            if (const Verrou v = jugerVerrou(f);
                v.etat == Verrou::Etat::Detenu || v.etat == Verrou::Etat::Refuse)
                return Echec{echecDuVerrou(v)};
    return {};
}

ResultatPort VerrousPoses::poser(const QByteArray& chemin, const QByteArray& nomsStables)
{
    lever();
    QList<QByteArray> deUdev;
    const QList<QByteArray> noms = nomsDeLaLigne(chemin, nomsStables, &deUdev);
    const QByteArray reel = noms.last();
    QList<QByteArray> fichiers;
    QList<QByteArray> nomsDesFichiers;
    for (const QByteArray& nom : noms)
        if (const QByteArray f = QByteArray(kDossierVerrous) + '/' + nomVerrou(nom);
            !fichiers.contains(f)) {
            fichiers.append(f);
            nomsDesFichiers.append(nom);
        }
    // Another folder that programs read (a /var/lock that is no link to /run/lock): its
    // locks are read, never written.
    for (const QByteArray& nom : noms)
        for (const QByteArray& f : cheminsVerrou(nom))
            if (!dansLeDossierDesVerrous(f))
                if (const Verrou v = lireVerrou(f); v.etat != Verrou::Etat::Libre)
                    return Echec{echecDuVerrou(v)};
    for (qsizetype i = 0; i < fichiers.size(); ++i) {
        if (auto pose = poserUn(fichiers[i]); !pose) {
            lever();
            return Echec{deUdev.contains(nomsDesFichiers[i])
                             ? pose.erreur()
                             : homonyme(pose.erreur(), fichiers[i], nomsDesFichiers[i], reel)};
        }
    }
    return {};
}

ResultatPort VerrousPoses::poserUn(const QByteArray& fichier)
{
    // Twice at most: a stale lock is removed once, and if another program makes its own in
    // between, that one is judged in turn.
    for (int essai = 0; essai < 2; ++essai) {
        const int fd = ::open(fichier.constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray texte = texteVerrou();
            // Readable by every program, whatever the umask.
            const bool ecrit = ::fchmod(fd, 0644) == 0 &&
                               ::write(fd, texte.constData(), size_t(texte.size())) == texte.size();
            const int erreur = errno;
            if (!ecrit) {
                ::unlink(fichier.constData()); // half made, and nobody's yet
                ::close(fd);
                return Echec{
                    refus(Cause::VerrouImpossible, fichier, 0, texteErreurSysteme(erreur)).echec};
            }
            m_chemins.append(fichier);
            m_descripteurs.append(fd);
            posesIci().insert(fichier);
            return {};
        }
        if (errno != EEXIST)
            return Echec{
                refus(Cause::VerrouImpossible, fichier, 0, texteErreurSysteme(errno)).echec};
        if (const Verrou v = lireVerrou(fichier); v.etat != Verrou::Etat::Libre)
            return Echec{echecDuVerrou(v)};
    }
    return Echec{echecDe(Cause::Occupe)};
}

void VerrousPoses::lever()
{
    for (qsizetype i = 0; i < m_chemins.size(); ++i) {
        posesIci().remove(m_chemins[i]);
        retirerSiLeMeme(m_chemins[i], m_descripteurs[i], texteVerrou());
        ::close(m_descripteurs[i]);
    }
    m_chemins.clear();
    m_descripteurs.clear();
}

} // namespace volet
