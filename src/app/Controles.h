// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "shutter/Mouvement.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace volet {

// Geometry kept in twips and turned into pixels at the widget's logical DPI, so that a
// control keeps its place and proportions at any screen scale.
struct GeometrieTwips {
    int left = 0, top = 0, width = 0, height = 0;
};
void placerEnTwips(QWidget& widget, const GeometrieTwips& g, float hauteur);

// A frame with a caption on its top border and a background colour. Its height is read
// and set in twips and kept exactly as set; the top edge stays put.
class Cadre : public QGroupBox, public Panneau {
    Q_OBJECT
public:
    Cadre(const QString& legende, const GeometrieTwips& g, QWidget* parent);

    float hauteur() const override { return m_hauteur; }
    void setHauteur(float twips) override;
    void appliquerEchelle();

Q_SIGNALS:
    void clique();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GeometrieTwips m_geometrie;
    float m_hauteur;
};

// A label that reports a click on itself. Its font is the system's, made smaller if need be
// so that the widest display, " DD DD DD DD", fits its width whatever the font and scale.
class Affichage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clique();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A picture box: black, no border, the picture at its natural size from the top-left
// corner, cut off at the edges. It takes the focus, as picture boxes do.
class Image : public QWidget {
    Q_OBJECT
public:
    Image(const QPixmap& image, QWidget* parent);
    const QPixmap& image() const { return m_image; }
    // The picture's size at this screen's scale (its natural size at 96 dpi).
    QSize tailleImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
};

} // namespace volet
