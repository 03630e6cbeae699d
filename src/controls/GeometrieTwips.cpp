// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "GeometrieTwips.h"

#include "common/Twips.h"

#include <QWidget>

#include <algorithm>

namespace volet {

void placerEnTwips(QWidget& widget, const GeometrieTwips& g, float hauteur)
{
    const double dpiX = widget.logicalDpiX();
    const double dpiY = widget.logicalDpiY();
    const int x0 = twipsEnPixels(g.left, dpiX);
    const int x1 = twipsEnPixels(g.left + g.width, dpiX);
    const int y0 = twipsEnPixels(g.top, dpiY);
    const int y1 = twipsEnPixels(g.top + double(hauteur), dpiY);
    const QRect zone(x0, y0, x1 - x0, std::max(0, y1 - y0));
    // A control of fixed size stays so, at its new size.
    if (widget.minimumSize() == widget.maximumSize())
        widget.setFixedSize(zone.size());
    widget.setGeometry(zone);
}

} // namespace volet
