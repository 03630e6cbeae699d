// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VerrouLigne.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

namespace {

// The folders where the programs of a Debian system look for a device's lock (the second
// is where the serial library writes when the first is missing).
constexpr const char* kDossiersVerrou[] = {"/var/lock", "/run/lock"};
// A lock holds a PID, a name and a host: anything much larger is not one.
constexpr qint64 kTailleMaxVerrou = 1024;
// Enough for the PID and the line it stands on.
constexpr qsizetype kOctetsLus = 64;

QString nomFichier(const QByteArray& chemin) { return QFile::decodeName(chemin); }

QString sorte(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("un lien symbolique");
    if (S_ISFIFO(mode))
        return QStringLiteral("un tube nommé");
    if (S_ISDIR(mode))
        return QStringLiteral("un dossier");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un périphérique");
    if (S_ISSOCK(mode))
        return QStringLiteral("une socket");
    return QStringLiteral("un fichier spécial");
}

Verrou refus(const QString& raison)
{
    Verrou v;
    v.etat = Verrou::Etat::Refuse;
    v.raison = raison;
    return v;
}

Verrou refusPasUnVerrou(const QByteArray& chemin, const QString& ce)
{
    return refus(QStringLiteral("à la place de son verrou, %1 est %2, ce qu'aucun programme "
                                "n'écrit : le port n'est pas ouvert. S'il n'a rien à faire là, "
                                "il se retire à la main (rm %1).")
                     .arg(nomFichier(chemin), ce));
}

// The PID a lock holds: ten characters of text (or any text that starts with it), or four
// bytes of binary; 0 when neither.
qint64 pidDuVerrou(const QByteArray& contenu)
{
    const QByteArray premiere = contenu.left(contenu.indexOf('\n')).trimmed();
    bool ok = false;
    const qint64 pid = premiere.toLongLong(&ok);
    if (ok)
        return pid;
    if (contenu.size() == qsizetype(sizeof(int))) {
        int binaire = 0;
        std::memcpy(&binaire, contenu.constData(), sizeof binaire);
        return binaire;
    }
    return 0;
}

bool vivant(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString nomProcessus(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

QString nomUtilisateur(uid_t uid)
{
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
}

} // namespace

QList<QByteArray> cheminsVerrou(const QByteArray& peripherique)
{
    QByteArray nom = peripherique.startsWith("/dev/") ? peripherique.mid(5) : peripherique;
    nom.replace('/', '_');
    QList<QByteArray> chemins;
    QList<QByteArray> dossiers;
    for (const char* dossier : kDossiersVerrou) {
        char reel[PATH_MAX];
        if (!::realpath(dossier, reel))
            continue;
        if (dossiers.contains(QByteArray(reel)))
            continue; // /var/lock is a link to /run/lock
        dossiers.append(QByteArray(reel));
        chemins.append(QByteArray(dossier) + "/LCK.." + nom);
    }
    return chemins;
}

Verrou lireVerrou(const QByteArray& chemin)
{
    struct stat info {};
    if (::lstat(chemin.constData(), &info) != 0)
        return {}; // no lock
    if (!S_ISREG(info.st_mode))
        return refusPasUnVerrou(chemin, sorte(info.st_mode));
    // Never blocks, never follows a link put there since: what opens is what was seen.
    const int fd =
        ::open(chemin.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return refusPasUnVerrou(chemin, sorte(S_IFLNK));
        return refus(QStringLiteral("son verrou %1 ne peut pas être lu (détail du système : %2) : "
                                    "le port n'est pas ouvert.")
                         .arg(nomFichier(chemin), QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refusPasUnVerrou(chemin, sorte(info.st_mode));
    }
    if (info.st_size > kTailleMaxVerrou) {
        ::close(fd);
        return refus(QStringLiteral("son verrou %1 fait %2 octets, bien plus qu'un verrou : le "
                                    "port n'est pas ouvert. S'il n'a rien à faire là, il se retire "
                                    "à la main (rm %1).")
                         .arg(nomFichier(chemin))
                         .arg(info.st_size));
    }
    QByteArray contenu(kOctetsLus, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::read(fd, contenu.data(), size_t(contenu.size()));
    while (n < 0 && errno == EINTR);
    ::close(fd);
    contenu.truncate(std::max<ssize_t>(n, 0));

    Verrou verrou;
    const qint64 pid = pidDuVerrou(contenu);
    if (vivant(pid)) {
        verrou.etat = Verrou::Etat::Detenu;
        verrou.pid = pid;
        verrou.programme = nomProcessus(pid);
        return verrou;
    }
    // Its writer is gone (or it names nobody): stale, as every program that honours these
    // locks takes it.
    if (::unlink(chemin.constData()) == 0 || errno == ENOENT)
        return verrou;
    if (errno == EACCES || errno == EPERM) {
        const QString qui = info.st_uid == 0
                                ? QStringLiteral("root")
                                : QStringLiteral("« %1 » ou root").arg(nomUtilisateur(info.st_uid));
        return refus(QStringLiteral("un verrou périmé, %1, laissé par un programme terminé de "
                                    "l'utilisateur « %2 », bloque le port, et ce compte ne peut "
                                    "pas le retirer : seul %3 le peut (rm %1).")
                         .arg(nomFichier(chemin), nomUtilisateur(info.st_uid), qui));
    }
    return refus(QStringLiteral("son verrou périmé %1 ne peut pas être retiré (détail du "
                                "système : %2).")
                     .arg(nomFichier(chemin), QString::fromLocal8Bit(std::strerror(errno))));
}

Verrou examinerVerrous(const QByteArray& peripherique)
{
    for (const QByteArray& chemin : cheminsVerrou(peripherique)) {
        Verrou verrou = lireVerrou(chemin);
        if (verrou.etat != Verrou::Etat::Libre)
            return verrou;
    }
    return {};
}

QString texteDetenteur(const Verrou& verrou)
{
    const QString qui =
        verrou.programme.isEmpty() ? QStringLiteral("un autre programme") : verrou.programme;
    return QStringLiteral("%1 (PID %2)").arg(qui).arg(verrou.pid);
}

} // namespace volet
