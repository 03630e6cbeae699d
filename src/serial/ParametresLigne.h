// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Resultat.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace volet {

// The line as the program sets it: 300 Bd, 8 data bits, no parity, 1 stop bit, no flow
// control. Nothing else is used, and nothing else is taken.
struct ParametresLigne {
    int vitesse = 300;
    friend bool operator==(const ParametresLigne&, const ParametresLigne&) = default;
};

// The port's Handshaking: 0, none, the only one the line takes.
enum class ControleFlux { Aucun };

// "300,N,8,1", the settings the program states, in either case and with blanks around its
// fields; any other fails with the French text that says what the line takes.
Resultat<ParametresLigne> lireSettings(const QString& settings);

// The parameters as a technician writes them: "300 Bd 8N1".
QString texteParametres(const ParametresLigne& parametres);

// A serial port the system lists (only those whose hardware answers), with its description,
// udev's name for it by identity (/dev/serial/by-id/…) when it has one, and whether it is
// the kernel's console.
struct PortPresent {
    PortPresent(QString c = QString(), QString d = QString())
        : chemin(std::move(c))
        , description(std::move(d))
    {
    }
    QString chemin;
    QString description;
    QString parIdentite;
    bool console = false;
};

// The device behind COMn, or nothing when none fits, in this order: $VOLET_COMn when it is
// set and not empty; /dev/ttyS(n-1) when it is among the ports present; for COM1, the one
// USB or ACM adapter present, when there is exactly one. A device among `consoles` (the
// kernel's console) is never chosen by these rules.
std::optional<QString> peripheriquePour(int commPort, const QProcessEnvironment& environnement,
                                        const QList<PortPresent>& presents,
                                        const QStringList& consoles = {});

// The devices of the kernel's console, from /sys/class/tty/console/active ("tty0 ttyS0\n").
QStringList lireConsoles(const QByteArray& actives);

} // namespace volet
