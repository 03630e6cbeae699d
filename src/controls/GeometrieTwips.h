// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace volet {

// Geometry kept in twips and turned into pixels at the widget's logical DPI, so that a
// control keeps its place and proportions at any screen scale.
struct GeometrieTwips {
    int left = 0, top = 0, width = 0, height = 0;
};
void placerEnTwips(QWidget& widget, const GeometrieTwips& g, float hauteur);

} // namespace volet
