// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "controls/GeometrieTwips.h"
#include "shutter/Mouvement.h"

#include <QGroupBox>
#include <QRect>

namespace volet {

// A frame with a caption on its top border and a background colour. Its height is read
// and set in twips and kept exactly as set; the top edge stays put.
class Cadre : public QGroupBox, public Panneau {
    Q_OBJECT
public:
    Cadre(const QString& legende, const GeometrieTwips& g, QWidget* parent);

    float hauteur() const override { return m_hauteur; }
    void setHauteur(float twips) override;
    void appliquerEchelle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void mesurer();

    GeometrieTwips m_geometrie;
    float m_hauteur;
    // What the caption needs, measured once for the font it has, not at every paint.
    int m_hauteurLegende = 0;
    QRect m_zoneLegende;
};

} // namespace volet
