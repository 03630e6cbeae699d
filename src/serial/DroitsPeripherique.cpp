// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "DroitsPeripherique.h"

#include "common/Echappement.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

namespace {

// Tells who may open a device that refused this user, and compares the groups this session runs
// with against those the account has in the group database. accesRefuse stats the device, names
// the group or else the owner, and passes this list to groupeAttenduALaConnexion. The effective
// group is appended because getgroups may leave it out.
QList<gid_t> groupesDeLaSession()
{
    QList<gid_t> groupes(::getgroups(0, nullptr));
    if (::getgroups(int(groupes.size()), groupes.data()) < 0)
        groupes.clear();
    groupes.append(::getegid());
    return groupes;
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

bool groupeAttenduALaConnexion(gid_t groupe, const QByteArray& compte, gid_t groupePrincipal,
                               const QList<QByteArray>& membres, const QList<gid_t>& groupesSession)
{
    // A group the session already holds was not what the open lacked, so a new login would change
    // nothing.
    if (groupesSession.contains(groupe))
        return false;
    return groupePrincipal == groupe || (!compte.isEmpty() && membres.contains(compte));
}

EchecPort accesRefuse(const QByteArray& chemin)
{
    EchecPort e = echecDe(Cause::AccesRefuse);
    struct stat info {};
    if (::stat(chemin.constData(), &info) != 0)
        return e;
    // Opening takes both reading and writing: mode 0660 names the group, while 0620 gives it
    // writing alone and falls to the owner.
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        e.groupe = nomGroupe(info.st_gid);
        const group* g = ::getgrgid(info.st_gid);
        QList<QByteArray> membres;
        for (char** m = g ? g->gr_mem : nullptr; m && *m; ++m)
            membres.append(QByteArray(*m));
        // The real user's account: the one a login opens a session for.
        const passwd* p = ::getpwuid(::getuid());
        e.reconnexion = p && groupeAttenduALaConnexion(info.st_gid, QByteArray(p->pw_name),
                                                       p->pw_gid, membres, groupesDeLaSession());
    } else {
        e.proprietaire = nomCompte(info.st_uid);
    }
    return e;
}

} // namespace volet
