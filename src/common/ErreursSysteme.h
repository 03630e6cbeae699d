// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace volet {

// What the system's errno says, in the program's words: "accès refusé", "le disque est
// plein", …, or "détail du système : " and the system's own text. The port, its locks, the
// settings file and the journal all say it so.
QString texteErreurSysteme(int erreur);
// What a file that should have been a regular one is: "un dossier", "un tube nommé", …
QString sorteDeFichier(unsigned mode);

} // namespace volet
