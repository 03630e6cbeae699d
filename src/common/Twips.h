// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

namespace volet {

inline constexpr double kTwipsParPouce = 1440.0;
inline constexpr double kDpiReference = 96.0; // 15 twips to a pixel

// Twips to logical pixels at the screen's logical DPI. Callers convert edges, not sizes,
// so two controls that touch in twips still touch on screen.
int twipsEnPixels(double twips, double dpi);

} // namespace volet
