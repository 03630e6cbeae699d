// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>

namespace volet {

enum class Genre { Cadre, Image, Bouton, Etiquette };

// One control of the main window as the layout describes it, in twips. Positions are
// relative to the client area, or to the enclosing frame named in `parent`.
struct Controle {
    const char* nom;
    int index;
    Genre genre;
    const char* legende; // UTF-8; nullptr when the control has no caption
    int left, top, width, height;
    bool visible;
    const char* infobulle;       // UTF-8; nullptr when none
    std::optional<quint32> fond; // 0xAARRGGBB
    const char* parent = nullptr;
    int indexParent = 0;
};

inline constexpr int kLargeurClientTwips = 7455;
inline constexpr int kHauteurClientTwips = 3645;
inline constexpr char kTitre[] = "Commande de volet (COM1 300 Bds)";
inline constexpr char kTexteInitialV24[] = "?? ?? ?? ??";

// Every control of Feuille1, in creation order (later controls are in front).
std::span<const Controle> disposition();

// The focus order: the controls that take the focus, first to last.
struct Place {
    const char* nom;
    int index;
};
std::span<const Place> ordreTabulation();

} // namespace volet
