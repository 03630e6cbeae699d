// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "shutter/Trame.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <optional>

namespace volet {

// What the command line asks of the program of this session.
enum class Demande { Aucune, Ouvrir, Fermer, Arreter, Etat };

// The first of the exact words --ouvrir, --fermer, --arreter, --etat, if any.
Demande demandeDe(const QStringList& arguments);
std::optional<Commande> commandeDe(Demande demande);

// What this start is, once it has looked at the session bus.
struct Depart {
    enum class Place {
        // No session bus: the program runs, and nothing outside can drive it.
        SansBus,
        // No program runs: this one will, driven from outside.
        Premier,
        // Another program owns the name, on another line: this one runs beside it, off the bus.
        AutreLigne,
        // The program that runs took the request: this start ends, with `code`.
        Fini,
    };
    Place place = Place::Premier;
    int code = 0;
    // For standard output (Fini, code 0) or standard error.
    QString message;
};

// Looks for the program of this session on the bus (one that holds the line named by
// `com1`, when it is given), and hands it the request: to come to the front when there is
// none. Needs an application object.
Depart partirSurLeBus(Demande demande, const QString& com1);

// This start's place, on the program's own connection (not connected when there is no bus),
// once its window exists: it takes the program's name; when another holds it, a start with
// nothing to ask looks at that one as partirSurLeBus does.
Depart prendrePlace(QDBusConnection& bus, Demande demande, const QString& com1);

} // namespace volet
