// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "app/LigneDeCommande.h"

#include <QDBusConnection>
#include <QString>

namespace volet {

// What a start hands the program that already runs, besides its command: what the desktop
// gave it to be let to the front, read before the toolkit takes it, and the test word.
struct Presentation {
    QString jetonActivation; // XDG_ACTIVATION_TOKEN (Wayland)
    QString idDemarrage;     // DESKTOP_STARTUP_ID (X11)
    bool motEssai = false;

    // From the environment, as it was when the program started.
    static Presentation lue(bool motEssai);
};

// The bus's own types, registered before the first message that carries them is read on
// the bus's thread.
void enregistrerTypesBus();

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
Depart partirSurLeBus(Demande demande, const QString& com1, const Presentation& presentation);

// This start's place, on the program's own connection (not connected when there is no bus),
// once its window exists: it takes the program's name; when another holds it, the request
// goes to that one as partirSurLeBus sends it.
Depart prendrePlace(QDBusConnection& bus, Demande demande, const QString& com1,
                    const Presentation& presentation);

} // namespace volet
