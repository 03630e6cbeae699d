// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace volet {

// One line on standard error, "volet : " and the message, where a technician running the
// program from a terminal sees it; written at once.
void ecrireSurErreur(const QString& message);

} // namespace volet
