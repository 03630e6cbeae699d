// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Echappement.h"
#include "serial/ParametresLigne.h"

#include <QString>

namespace volet {

// Ferme: never opened, or closed. Perdu: waiting for the device to come back. Occupe,
// SansDroits, Refuse: it is back, but held by another program, not yet open to this user,
// or refused for another reason. PerduSansRetour: gone for good (a pseudo-terminal).
enum class EtatLigne { Ferme, Ouvert, Perdu, Rouvert, Occupe, SansDroits, Refuse, PerduSansRetour };

// What the status bar says of the line, the state first, where a narrow window keeps it:
// "COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1", on one line whatever the name holds.
// `detail`: the holder (Occupe), the reason (Refuse), or the other node the device came
// back as (Rouvert).
QString texteEtatLigne(qint16 numero, const QString& peripherique,
                       const ParametresLigne& parametres, EtatLigne etat,
                       const QString& detail = QString());

} // namespace volet
