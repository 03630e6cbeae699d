// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Disposition.h"

#include <array>

namespace volet {

namespace {

// Holds the window's fixed layout in two constant tables: kFiches, one record per control, and
// kOrdre, the focus order. Callers walk them through disposition and ordreTabulation, or fetch one
// record with ficheControle. The second shutter's frame, photo, panel and buttons are the first's
// moved right by 2880 twips (1680 becomes 4560, 1800 becomes 4680), so a move on one side needs
// the same on the other.
constexpr quint32 kVert = 0xFF00C000;
constexpr quint32 kNoir = 0xFF000000;

// Creation order gives the stacking: the hidden frames at the back, then the photos, then
// the panels in front of them. Activation sends the photos and hidden frames back again.
const FicheControle kFiches[] = {
    {Nom::Frame1, 0, "Frame1", 1680, 0, 2775, 2415, false, nullptr, kNoir},
    {Nom::Frame1, 1, "Frame1", 4560, 0, 2775, 2415, false, nullptr, kNoir},
    {Nom::Picture1, 0, nullptr, 1680, 240, 2760, 2160, true, "Ma photo", kNoir, kPhoto},
    {Nom::Picture1, 1, nullptr, 4560, 240, 2760, 2160, true, "Ma photo", kNoir, kPhoto},
    {Nom::Picture1, 2, nullptr, 240, 2760, 480, 480, true, "Ma photo", kNoir, kIcone, true},
    {Nom::Volet, 0, "Volet 1", 1680, 0, 2775, 2415, true, "Simulation du volet", kVert},
    {Nom::Volet, 1, "Volet 2", 4560, 0, 2775, 2415, true, "Simulation du volet", kVert},
    {Nom::UpDown, 0, "Ouverture", 1800, 2520, 1215, 495, true, "Bouton d'ouverture", std::nullopt},
    {Nom::UpDown, 1, "Fermeture", 3120, 2520, 1215, 495, true, "Bouton de fermeture", std::nullopt},
    {Nom::UpDown, 2, "Arrêt", 1800, 3120, 2535, 495, true, "Bouton de fermeture", std::nullopt},
    {Nom::UpDown, 4, "Ouverture", 4680, 2520, 1215, 495, true, "Bouton d'ouverture", std::nullopt},
    {Nom::UpDown, 5, "Fermeture", 6000, 2520, 1215, 495, true, "Bouton de fermeture", std::nullopt},
    {Nom::UpDown, 6, "Arrêt", 4680, 3120, 2535, 495, true, "Bouton de fermeture", std::nullopt},
    {Nom::RS232, 0, "RS232 OUT", 120, 1200, 1335, 615, true, nullptr, std::nullopt},
    {Nom::V24, 0, kTexteInitialV24, 120, 240, 1095, 255, true,
     "Affichage HEXA des quatre derniers octets envoyés", std::nullopt, nullptr, false, 0},
    {Nom::RS232, 1, "RS232 IN", 120, 1920, 1335, 615, true, nullptr, std::nullopt},
    {Nom::V24, 1, kTexteInitialV24, 120, 240, 1095, 255, true,
     "Affichage HEXA des quatre derniers octets reçus", std::nullopt, nullptr, false, 1},
    {Nom::Command1, 0, "fin", 720, 480, 735, 495, false, "Fin de programme", std::nullopt},
};

// Differs from creation order: the opening and closing buttons of both shutters come before the
// two stop buttons, so UpDown 5 is followed by 2, then 6. UpDown has no index 3. Each pair here
// also has its record in kFiches.
const std::array kOrdre{
    Place{Nom::Command1, 0}, Place{Nom::UpDown, 0},   Place{Nom::UpDown, 1},
    Place{Nom::UpDown, 4},   Place{Nom::UpDown, 5},   Place{Nom::UpDown, 2},
    Place{Nom::UpDown, 6},   Place{Nom::Picture1, 0}, Place{Nom::Picture1, 1},
    Place{Nom::Picture1, 2},
};

} // namespace

const char* texteNom(Nom nom)
{
    switch (nom) {
    case Nom::Volet: return "Volet";
    case Nom::Frame1: return "Frame1";
    case Nom::Picture1: return "Picture1";
    case Nom::UpDown: return "UpDown";
    case Nom::RS232: return "RS232";
    case Nom::V24: return "V24";
    case Nom::Command1: return "Command1";
    }
    // Reached only by a value outside the enumerators; an empty text, not a null pointer, keeps
    // the result fit for %s.
    return "";
}

std::span<const FicheControle> disposition() { return kFiches; }

// Scans for both fields, since neither is enough alone: six records are named UpDown, and index 0
// occurs in all seven groups. The reference points into the static table, so it stays valid after
// the call.
const FicheControle& ficheControle(Nom nom, int index)
{
    for (const FicheControle& c : kFiches)
        if (c.nom == nom && c.index == index)
            return c;
    // qFatal does not return, so a pair absent from the table ends the program here and no value
    // is needed after it.
    qFatal("pas de contrôle %s(%d) dans la disposition", texteNom(nom), index);
}

std::span<const Place> ordreTabulation() { return kOrdre; }

} // namespace volet
