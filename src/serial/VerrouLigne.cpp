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

Verrou refus(Cause cause, const QByteArray& chemin)
{
    Verrou v;
    v.etat = Verrou::Etat::Refuse;
    v.echec = echecDe(cause);
    v.echec.fichier = nomFichier(chemin);
    return v;
}

Verrou refusPasUnVerrou(const QByteArray& chemin, mode_t mode)
{
    Verrou v = refus(Cause::PasUnVerrou, chemin);
    v.echec.mode = mode;
    return v;
}

Verrou refusSysteme(Cause cause, const QByteArray& chemin, int erreur)
{
    Verrou v = refus(cause, chemin);
    v.echec.detail = QString::fromLocal8Bit(std::strerror(erreur));
    return v;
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
        return refusPasUnVerrou(chemin, info.st_mode);
    // Never blocks, never follows a link put there since: what opens is what was seen.
    const int fd =
        ::open(chemin.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return refusPasUnVerrou(chemin, S_IFLNK);
        return refusSysteme(Cause::VerrouIllisible, chemin, errno);
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refusPasUnVerrou(chemin, info.st_mode);
    }
    if (info.st_size > kTailleMaxVerrou) {
        ::close(fd);
        Verrou v = refus(Cause::VerrouTropGrand, chemin);
        v.echec.nombre = info.st_size;
        return v;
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
        Verrou v = refus(Cause::VerrouPerimeDAutrui, chemin);
        v.echec.proprietaire = nomUtilisateur(info.st_uid);
        return v;
    }
    return refusSysteme(Cause::VerrouPerimeTenace, chemin, errno);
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

} // namespace volet
