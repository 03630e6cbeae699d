// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

namespace volet {

// A picture box: black, no border, the picture at its natural size from the top-left
// corner, cut off at the edges. It takes the focus, as picture boxes do.
class Image : public QWidget {
    Q_OBJECT
public:
    // One of the program's own pictures, a PNG file: read as such, without loading every
    // image plugin of the system to ask whether one of them knows the format, and decoded
    // when first needed (a photo behind a closed panel is not drawn at start).
    Image(const QString& cheminPng, QWidget* parent);
    const QPixmap& image() const;
    // The picture's size at this screen's scale (its natural size at 96 dpi).
    QSize tailleImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QString m_chemin; // until decoded
    QSize m_tailleNaturelle;
    mutable QPixmap m_image;
};

} // namespace volet
