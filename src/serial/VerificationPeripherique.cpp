// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VerificationPeripherique.h"

#include "serial/Controlants.h"
#include "serial/VerrouPose.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace volet {

namespace {

// Whether the process has this very device open: the same node of the same file system,
// since another container's /dev/pts/0 has the same numbers. Descriptors that are not
// ours to see prove nothing; their owner's terminal is not ours to open either (a terminal
// is its user's and the tty group's, who may only write to it).
bool tientLeTerminal(pid_t pid, const struct stat& terminal)
{
    char chemin[32];
    std::snprintf(chemin, sizeof chemin, "/proc/%d/fd", int(pid));
    const int dossier = ::open(chemin, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0)
        return false;
    DIR* fds = ::fdopendir(dossier);
    if (!fds) {
        ::close(dossier);
        return false;
    }
    bool tient = false;
    while (const dirent* e = ::readdir(fds)) {
        struct stat info {};
        if (e->d_name[0] != '.' && ::fstatat(dossier, e->d_name, &info, 0) == 0 &&
            info.st_rdev == terminal.st_rdev && info.st_dev == terminal.st_dev &&
            info.st_ino == terminal.st_ino) {
            tient = true;
            break;
        }
    }
    ::closedir(fds);
    return tient;
}

// The session whose controlling terminal is this device, or 0. TIOCGSID tells it only of
// the caller's own terminal (or at a pseudo-terminal's master end), so the processes say
// it: a process's stat names its controlling terminal, and its descriptors show that it
// is this device and not one of the same numbers elsewhere.
pid_t sessionDuTerminal(const struct stat& terminal)
{
    for (const Controlant& c : controlants())
        if (c.terminal == terminal.st_rdev && tientLeTerminal(c.pid, terminal))
            return c.session;
    return 0;
}

// Unix 98 pseudo-terminals: the multiplexer that makes them, and their slaves.
constexpr unsigned kMajeurTty = 5;
constexpr unsigned kMineurConsole = 1;
constexpr unsigned kMineurPtmx = 2;
bool esclavePseudoTerminal(dev_t d) { return major(d) >= 136 && major(d) <= 143; }

} // namespace

QByteArray cheminReel(const QByteArray& chemin)
{
    char reel[PATH_MAX];
    return ::realpath(chemin.constData(), reel) ? QByteArray(reel) : chemin;
}

QString nomAffichable(const QByteArray& octets)
{
    QString texte;
    for (qsizetype i = 0; i < octets.size();) {
        const auto c = static_cast<unsigned char>(octets[i]);
        const qsizetype longueur = c < 0x80   ? 1
                                   : c < 0xC2 ? 0
                                   : c < 0xE0 ? 2
                                   : c < 0xF0 ? 3
                                   : c < 0xF5 ? 4
                                              : 0;
        const QByteArray sequence = octets.mid(i, std::max<qsizetype>(longueur, 1));
        const QString lu = QString::fromUtf8(sequence);
        if (longueur > 0 && sequence.size() == longueur && lu.toUtf8() == sequence &&
            !lu.contains(QChar::ReplacementCharacter)) {
            texte += lu;
            i += longueur;
        } else {
            texte += QLatin1String("\\x") +
                     QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    return sansControles(texte);
}

Sonde::~Sonde()
{
    if (descripteur >= 0)
        ::close(descripteur);
}

EchecPort accesRefuse(const QByteArray& chemin)
{
    EchecPort e = echecDe(Cause::AccesRefuse);
    struct stat info {};
    if (::stat(chemin.constData(), &info) != 0)
        return e;
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        const group* g = ::getgrgid(info.st_gid);
        e.groupe = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(info.st_gid);
    } else {
        const passwd* p = ::getpwuid(info.st_uid);
        e.proprietaire = p ? QString::fromLocal8Bit(p->pw_name) : QString::number(info.st_uid);
    }
    return e;
}

ResultatPort verifierPeripherique(const QByteArray& chemin, Sonde& sonde,
                                  const QByteArray& nomDonne, VerrousPoses& verrous)
{
    struct stat info {};
    if (::stat(chemin.constData(), &info) != 0) {
        switch (errno) {
        case EACCES: return Echec{accesRefuse(chemin)};
        case ELOOP: return Echec{echecDe(Cause::BoucleLiens)};
        case ENAMETOOLONG: return Echec{echecDe(Cause::NomTropLong)};
        default: return Echec{echecDe(Cause::Absent)};
        }
    }
    if (!S_ISCHR(info.st_mode))
        return Echec{echecDe(Cause::PasUnPortSerie)};
    if (info.st_rdev == makedev(kMajeurTty, kMineurPtmx))
        return Echec{echecDe(Cause::Multiplexeur)};
    // The device's own name shows in every message and lock: it is given the real device's,
    // which must be text.
    if (QFile::encodeName(QFile::decodeName(chemin)) != chemin)
        return Echec{echecDe(Cause::NomIllisible)};
    if (::access(chemin.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return Echec{accesRefuse(chemin)};

    // The program's own locks, under every name of the line, before the device is so much
    // as opened: another program's, whatever its format, refuses it.
    if (auto pose = verrous.poser(nomDonne); !pose)
        return pose;

    // A terminal that a session runs in (a pseudo-terminal reused after its first owner
    // left, a login line) is someone's keyboard: the kernel tells it by a session id.
    const int fd = ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EBUSY)
            return Echec{echecDe(Cause::Occupe)};
        if (err == EACCES || err == EPERM)
            return Echec{accesRefuse(chemin)};
        if (err == ENOENT || err == ENXIO || err == ENODEV)
            return Echec{echecDe(Cause::Absent)};
        return Echec{
            echecDe(Cause::OuvertureImpossible, 0, QString::fromLocal8Bit(std::strerror(err)))};
    }
    sonde.descripteur = fd;
    pid_t session = 0;
    if (::ioctl(fd, TIOCGSID, &session) == 0 || (session = sessionDuTerminal(info)) > 0) {
        EchecPort e = echecDe(Cause::TerminalDeSession);
        e.nombre = session;
        return Echec{e};
    }
    sonde.pseudoTerminal = esclavePseudoTerminal(info.st_rdev);
    sonde.console = info.st_rdev == makedev(kMajeurTty, kMineurConsole);
    return {};
}

} // namespace volet
