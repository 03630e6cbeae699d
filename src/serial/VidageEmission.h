// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/LigneSerie.h"

#include <chrono>

namespace volet {

// Bytes written to the line and not yet on it: the line's own, then the driver's.
qint64 octetsEnAttenteDEmission(const LigneSerie& ligne);

// Lets what was written leave before the line is closed, within `delaiMax`: out of
// the line's buffer, out of the driver's, then (`uart`: a real line, not a
// pseudo-terminal) out of the UART. What is left by then is dropped from the driver, so
// that it does not hold the close. Returns the bytes left.
qint64 viderAvantFermeture(LigneSerie& ligne, int vitesse, bool uart,
                           std::chrono::milliseconds delaiMax);

} // namespace volet
