// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Rythme.h"
#include "shutter/Mouvement.h"

#include <QCache>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QProxyStyle>
#include <QRawFont>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include <array>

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
    QStaticText m_legende;
};

// A hex display. Its font is the system's, made smaller if need be so that the widest
// display, " DD DD DD DD", fits its width whatever the font and scale. It paints its own
// background, so that a change repaints it alone and not the frame under it. Its size is
// fixed, so that a new text asks for no new layout of the form, and each text it shows is
// laid out once: the line repeats the same few frames. A screen reader knows it by its
// accessible name, whatever it shows, and reads what it shows as its value.
class Affichage : public QLabel {
    Q_OBJECT
public:
    Affichage(const QString& texte, QWidget* parent);

    // Shows the text at once, dropping one that waits.
    void remplacer(const QString& texte);
    // Shows the text within one screen frame: a stream of updates paints once a frame,
    // always ending on the last text.
    void montrer(const QString& texte);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void appliquer();
    void changerTexte(const QString& texte);
    // The base font, made smaller until the widest display fits `place` pixels.
    static QFont policeAjustee(const QFont& base, qreal place);

    Rythme m_rythme;
    // Each character's glyph and advance in the font, found once: the texts shown are made
    // of a few characters (hex digits and spaces), and a new text is then drawn without
    // being shaped. A text with a character the font lacks is laid out as a whole, and the
    // texts laid out so lately are kept (bounded, the least used dropped first).
    struct Glyphe {
        quint32 index = 0;
        qreal avance = 0;
    };
    bool glyphes(const QString& texte, QList<quint32>& index, QList<QPointF>& positions,
                 qreal& largeur);
    QRawFont m_police;
    QHash<char16_t, Glyphe> m_glyphes;
    QCache<QString, QStaticText> m_textes{64};
    QElapsedTimer m_horloge;
    QTimer m_differe;
    QString m_enAttente;
    int m_largeurAjustee = -1;
};

// The click of a frame or a label, which have none of their own: a press and a release
// of the left button inside the control, as a button has it.
class Clic : public QObject {
    Q_OBJECT
public:
    // Watches `cible`, and is owned by it.
    explicit Clic(QWidget* cible);

Q_SIGNALS:
    void clique();

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;
};

// A control group: controls that share one name and are told apart by an index, which
// need not be contiguous (UpDown has 0, 1, 2, 4, 5, 6). Indices 0 to N-1.
template <class T, int N> class Groupe {
public:
    void poser(int index, T* controle)
    {
        Q_ASSERT(index >= 0 && index < N && !m_membres[index]);
        m_membres[size_t(index)] = controle;
    }
    // The member, or nullptr when the group has none at that index.
    T* operator()(int index) const
    {
        return index >= 0 && index < N ? m_membres[size_t(index)] : nullptr;
    }
    // Calls `f(index, member)` for each member, by rising index.
    template <class F> void pourChaque(F&& f) const
    {
        for (int index = 0; index < N; ++index)
            if (T* membre = m_membres[size_t(index)])
                f(index, membre);
    }

private:
    std::array<T*, N> m_membres{};
};

// The application's style, but for the icon of the menu bar's overflow button: Qt makes it
// with the bar, from a file whose format it guesses by loading every image plugin of the
// system, and shows it only when the menus do not fit. That icon is made when first drawn.
class StyleVolet : public QProxyStyle {
    Q_OBJECT
public:
    explicit StyleVolet(const QString& base);
    QIcon standardIcon(StandardPixmap icone, const QStyleOption* option,
                       const QWidget* widget) const override;
};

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

// A status line that keeps its beginning in sight: when the line is wider than the label,
// the part given to shorten (a long device path) loses its middle first, and only then is
// the line cut at its end. The whole line is its tooltip and its accessible name.
class LigneEtat : public QLabel {
    Q_OBJECT
public:
    explicit LigneEtat(QWidget* parent);

    // `aRaccourcir` is a part of `ligne`, the one that may lose its middle.
    void montrer(const QString& ligne, const QString& aRaccourcir);
    const QString& ligne() const { return m_ligne; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ajuster();

    QString m_ligne;
    QString m_aRaccourcir;
};

} // namespace volet
