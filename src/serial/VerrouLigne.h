// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/EchecPort.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace volet {

// What the lock files of a device say, read the way Debian's terminals write them
// (minicom, picocom, cu: the PID in ten characters and a newline; some a binary PID; the
// serial library its PID, its name and the host): whoever wrote it, a live PID holds the
// line.
struct Verrou {
    enum class Etat { Libre, Detenu, Refuse };
    Etat etat = Etat::Libre;
    qint64 pid = 0;
    QString programme; // the holder's name, when /proc tells it
    EchecPort echec;   // Refuse: why, and what stands at the lock's place
};

// The lock files that name this device (its path as bytes, "/dev/ttyUSB0"), one per lock
// folder of the system ("/run/lock/LCK..ttyUSB0").
QList<QByteArray> cheminsVerrou(const QByteArray& peripherique);

// Reads the lock at `chemin` without ever blocking or following a link: nothing there, or
// a lock whose PID is dead (then removed), is Libre; a live PID is Detenu; what no program
// writes (a link, a pipe, a device, a folder, a huge file), or a dead one that may not be
// removed, is Refuse.
Verrou lireVerrou(const QByteArray& chemin);

// The first of the device's locks that keeps it from being opened, or Libre.
Verrou examinerVerrous(const QByteArray& peripherique);

} // namespace volet
