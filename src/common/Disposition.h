// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <optional>
#include <span>

namespace volet {

// The control groups of Feuille1, by their layout names. Each group is one kind of control.
enum class Nom { Volet, Frame1, Picture1, UpDown, RS232, V24, Command1 };

// The layout name, as the controls' object names carry it ("UpDown").
const char* texteNom(Nom nom);

// The record of one control of the main window, as the layout describes it, in twips.
// Positions are relative to the client area, or, for a label, to the frame RS232(indexCadre).
struct FicheControle {
    Nom nom;
    int index;
    const char* legende; // UTF-8; nullptr when the control has no caption
    int left, top, width, height;
    bool visible;
    const char* infobulle;       // UTF-8; nullptr when none
    std::optional<quint32> fond; // 0xAARRGGBB
    const char* image = nullptr; // a picture box's picture, a resource path
    bool ajusteAImage = false;   // a picture box that sizes itself to its picture
    int indexCadre = 0;
};

inline constexpr int kLargeurClientTwips = 7455;
inline constexpr int kHauteurClientTwips = 3645;
inline constexpr char kTitre[] = "Commande de volet (COM1 300 Bds)";
inline constexpr char kTexteInitialV24[] = "?? ?? ?? ??";
inline constexpr char kPhoto[] = ":/volet/photo.png";
inline constexpr char kIcone[] = ":/volet/icone.png";

// Every control of Feuille1, in creation order (later controls are in front).
std::span<const FicheControle> disposition();

// The record of the control of that name and index; the pair must be one of the table's.
const FicheControle& ficheControle(Nom nom, int index);

// The focus order: the controls that take the focus, first to last.
struct Place {
    Nom nom;
    int index;
};
std::span<const Place> ordreTabulation();

} // namespace volet
