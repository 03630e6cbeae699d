// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Twips.h"

#include <cmath>

namespace volet {

int twipsEnPixels(double twips, double dpi)
{
    return static_cast<int>(std::lround(twips * dpi / kTwipsParPouce));
}

} // namespace volet
