// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VerrouPose.h"

#include "common/Echappement.h"
#include "serial/NomsStables.h"
#include "serial/VerrouLigne.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace volet {

namespace {

// Expects a lock that is not Libre. A young lock whose PID could not be read yet comes through as
// Occupe with PID 0 and no program name.
EchecPort echecDuVerrou(const Verrou& verrou)
{
    if (verrou.etat == Verrou::Etat::Refuse)
        return verrou.echec;
    EchecPort e = echecDe(Cause::Occupe);
    e.programme = verrou.programme;
    e.pid = verrou.pid;
    return e;
}

QString raisonImpossible(int erreur)
{
    switch (erreur) {
    case EACCES:
    case EPERM:
        return QStringLiteral("ce compte ne peut pas écrire dans %1")
            .arg(QLatin1String(kDossierVerrous));
    case ENOENT: return QStringLiteral("%1 n'existe pas").arg(QLatin1String(kDossierVerrous));
    case EROFS:
        return QStringLiteral("%1 est en lecture seule").arg(QLatin1String(kDossierVerrous));
    default:
        return QStringLiteral("détail du système : %1")
            .arg(QString::fromLocal8Bit(std::strerror(erreur)));
    }
}

EchecPort verrouImpossible(const QByteArray& fichier, int erreur)
{
    EchecPort e = echecDe(Cause::VerrouImpossible, 0, raisonImpossible(erreur));
    e.fichier = nomAffichable(fichier);
    return e;
}

// This process's lock, as Debian's terminals write theirs: the PID in ten characters.
QByteArray texteVerrou() { return QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n'; }

// Compares resolved folders, so that /var/lock as a link to /run/lock counts as the same one. The
// file itself need not exist; a folder that does not resolve gives false.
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

VerrousPoses::VerrousPoses(VerrousPoses&& autres) noexcept
    : m_chemins(std::exchange(autres.m_chemins, {}))
    , m_descripteurs(std::exchange(autres.m_descripteurs, {}))
{
}

QList<QByteArray> VerrousPoses::nomsDeLaLigne(const QByteArray& chemin,
                                              const QByteArray& nomsStables)
{
    QList<QByteArray> noms = nomsEnChemin(chemin);
    // A program given udev's name for the device (as the README advises) locks that name.
    for (const QByteArray& nom : nomsDUdev(noms.last(), nomsStables))
        if (!noms.contains(nom))
            noms.insert(noms.size() - 1, nom);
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
    const QList<QByteArray> noms = nomsDeLaLigne(chemin, nomsStables);
    const QByteArray reel = noms.last();
    const QList<QByteArray> deUdev = nomsDUdev(reel, nomsStables);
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
                return Echec{verrouImpossible(fichier, erreur)};
            }
            m_chemins.append(fichier);
            m_descripteurs.append(fd);
            noterVerrouDeCeProcessus(fichier, true);
            return {};
        }
        if (errno != EEXIST)
            return Echec{verrouImpossible(fichier, errno)};
        if (const Verrou v = lireVerrou(fichier); v.etat != Verrou::Etat::Libre)
            return Echec{echecDuVerrou(v)};
    }
    return Echec{echecDe(Cause::Occupe)};
}

void VerrousPoses::lever()
{
    for (qsizetype i = 0; i < m_chemins.size(); ++i) {
        noterVerrouDeCeProcessus(m_chemins[i], false);
        retirerSiLeMeme(m_chemins[i], m_descripteurs[i], texteVerrou());
        ::close(m_descripteurs[i]);
    }
    m_chemins.clear();
    m_descripteurs.clear();
}

} // namespace volet
