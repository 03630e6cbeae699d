// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Twips.h"

#include <cmath>

namespace volet {

int twipsEnPixels(double twips, double dpi)
{
    return static_cast<int>(std::lround(twips * dpi / kTwipsParPouce));
}

QRect rectTwipsEnPixels(int left, int top, int width, int height, double dpi)
{
    const int x0 = twipsEnPixels(left, dpi);
    const int y0 = twipsEnPixels(top, dpi);
    const int x1 = twipsEnPixels(left + width, dpi);
    const int y1 = twipsEnPixels(top + height, dpi);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace volet
