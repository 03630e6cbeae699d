// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Disposition.h"

#include <array>

namespace volet {

namespace {

// Describes the window as constant data: one table gives the controls with their place, caption
// and colour, a second gives the tab order, and two functions return read-only views of them. The
// tables are linked by name and index, so renaming or renumbering a control means changing both. A
// label that names a parent is placed relative to it: V24 0 starts at 120, 240 inside RS232 0 and
// ends at 1215, 495, within that frame's 1335 by 615.
constexpr quint32 kVert = 0xFF00C000;
// Colours are written alpha first, and the leading FF makes them opaque. Entries with std::nullopt
// carry no colour of their own.
constexpr quint32 kNoir = 0xFF000000;

// Creation order gives the stacking: the hidden frames at the back, then the photos, then
// the panels in front of them. Activation sends the photos and hidden frames back again.
const std::array kControles{
    Controle{"Frame1", 0, Genre::Cadre, "Frame1", 1680, 0, 2775, 2415, false, nullptr, kNoir},
    Controle{"Frame1", 1, Genre::Cadre, "Frame1", 4560, 0, 2775, 2415, false, nullptr, kNoir},
    Controle{"Picture1", 0, Genre::Image, nullptr, 1680, 240, 2760, 2160, true, "Ma photo", kNoir},
    Controle{"Picture1", 1, Genre::Image, nullptr, 4560, 240, 2760, 2160, true, "Ma photo", kNoir},
    Controle{"Picture1", 2, Genre::Image, nullptr, 240, 2760, 480, 480, true, "Ma photo", kNoir},
    Controle{"Volet", 0, Genre::Cadre, "Volet 1", 1680, 0, 2775, 2415, true, "Simulation du volet",
             kVert},
    Controle{"Volet", 1, Genre::Cadre, "Volet 2", 4560, 0, 2775, 2415, true, "Simulation du volet",
             kVert},
    Controle{"UpDown", 0, Genre::Bouton, "Ouverture", 1800, 2520, 1215, 495, true,
             "Bouton d'ouverture", std::nullopt},
    Controle{"UpDown", 1, Genre::Bouton, "Fermeture", 3120, 2520, 1215, 495, true,
             "Bouton de fermeture", std::nullopt},
    Controle{"UpDown", 2, Genre::Bouton, "Arrêt", 1800, 3120, 2535, 495, true,
             "Bouton de fermeture", std::nullopt},
    Controle{"UpDown", 4, Genre::Bouton, "Ouverture", 4680, 2520, 1215, 495, true,
             "Bouton d'ouverture", std::nullopt},
    Controle{"UpDown", 5, Genre::Bouton, "Fermeture", 6000, 2520, 1215, 495, true,
             "Bouton de fermeture", std::nullopt},
    Controle{"UpDown", 6, Genre::Bouton, "Arrêt", 4680, 3120, 2535, 495, true,
             "Bouton de fermeture", std::nullopt},
    Controle{"RS232", 0, Genre::Cadre, "RS232 OUT", 120, 1200, 1335, 615, true, nullptr,
             std::nullopt},
    Controle{"V24", 0, Genre::Etiquette, kTexteInitialV24, 120, 240, 1095, 255, true,
             "Affichage HEXA des quatre derniers octets envoyés", std::nullopt, "RS232", 0},
    Controle{"RS232", 1, Genre::Cadre, "RS232 IN", 120, 1920, 1335, 615, true, nullptr,
             std::nullopt},
    Controle{"V24", 1, Genre::Etiquette, kTexteInitialV24, 120, 240, 1095, 255, true,
             "Affichage HEXA des quatre derniers octets reçus", std::nullopt, "RS232", 1},
    Controle{"Command1", 0, Genre::Bouton, "fin", 720, 480, 735, 495, false, "Fin de programme",
             std::nullopt},
};

// Focus order differs from creation order: Command1 is created last but comes first here, and both
// panels' opening and closing buttons come before the two stop buttons. Frames and labels have no
// entry.
const std::array kOrdre{
    Place{"Command1", 0}, Place{"UpDown", 0},   Place{"UpDown", 1}, Place{"UpDown", 4},
    Place{"UpDown", 5},   Place{"UpDown", 2},   Place{"UpDown", 6}, Place{"Picture1", 0},
    Place{"Picture1", 1}, Place{"Picture1", 2},
};

} // namespace

// The order of this view matters: each RS232 frame comes before the V24 label that names it, so a
// parent can be created before its child.
std::span<const Controle> disposition() { return kControles; }

// The span refers to a static array, so callers may keep it without copying.
std::span<const Place> ordreTabulation() { return kOrdre; }

} // namespace volet
