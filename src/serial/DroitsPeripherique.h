// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/EchecPort.h"

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace volet {

// Whether `groupe` is the account's in the group database (its primary group, or `compte`
// among the group's `membres`) while the running session, with `groupesSession`, does not
// have it: the group was given after the session opened, and only a new login brings it.
bool groupeAttenduALaConnexion(gid_t groupe, const QByteArray& compte, gid_t groupePrincipal,
                               const QList<QByteArray>& membres,
                               const QList<gid_t>& groupesSession);

// An account's and a group's names, as they can be shown; the number when the system has
// no name for it.
QString nomCompte(uid_t compte);
QString nomGroupe(gid_t groupe);

// Why this user may not open the device at `chemin` (the real device): the group that may,
// and whether the account has it already but not this session, or else the owner who may.
EchecPort accesRefuse(const QByteArray& chemin);

} // namespace volet
