// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

namespace volet {

inline constexpr double kTwipsParPouce = 1440.0;
inline constexpr double kDpiReference = 96.0; // 15 twips to a pixel

// Twips to logical pixels at the screen's logical DPI. Edges are rounded, not sizes,
// so two controls that touch in twips still touch on screen.
int twipsEnPixels(double twips, double dpi);
QRect rectTwipsEnPixels(int left, int top, int width, int height, double dpi);

} // namespace volet
