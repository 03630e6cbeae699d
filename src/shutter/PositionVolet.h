// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "shutter/Mouvement.h"

#include <QString>

namespace volet {

// The highest the panel goes: an opening from the full height 2415 stops at the last height
// above the opening limit, 2415 - 90 steps of 24.
inline constexpr qint16 kHauteurOuverte = 255;

// Where shutter 1 is going, as a home-automation cover says it.
enum class Marche { Ouverture, Fermeture, Arret };

// Shutter 1 as it is seen from outside the window: its position in % (0 closed, at the
// full height; 100 open, at the top) and its motion, read from the panel's height and the
// motion flags. An opening held at its top sets the flag on every tick and moves nothing:
// it is stopped.
class PositionVolet {
public:
    PositionVolet() = default;
    PositionVolet(const EtatMouvement& etat, float hauteur);

    int pourcent() const { return m_pourcent; }
    Marche marche() const { return m_marche; }
    // The motion as one word, "ouverture", "fermeture" or "arret", for a script to read.
    QString mot() const;
    // As a person hears it: "Volet 1 : ouverture, 40 %".
    QString description() const;
    // What is said as the motion starts, turns or ends: the description while it moves; then
    // where it stopped, "Volet 1 : ouvert, 100 %", "Volet 1 : fermé, 0 %" or, between them,
    // "Volet 1 : arrêt, 56 %".
    QString annonce() const;

    bool operator==(const PositionVolet&) const = default;

private:
    int m_pourcent = 0;
    Marche m_marche = Marche::Arret;
};

} // namespace volet
