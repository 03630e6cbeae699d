// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "SortieErreur.h"

#include <cstdio>

namespace volet {

void ecrireSurErreur(const QString& message)
{
    std::fprintf(stderr, "volet : %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace volet
