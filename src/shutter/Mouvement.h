// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Resultat.h"
#include "shutter/Trame.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace volet {

inline constexpr int kDiviseurPas = 100;
inline constexpr qint16 kLimiteOuverture = 245;
inline constexpr qint16 kLimiteFermeture = 2415;

// What the motion reads and sets on the panel: its height in twips, kept as set.
class Panneau {
public:
    virtual ~Panneau() = default;
    virtual float hauteur() const = 0;
    virtual void setHauteur(float twips) = 0;
};

// The motion fields of the window state. Only element 0 (shutter 1) is used; the other two
// are kept because the state record has three of each, and reads the same here.
struct EtatMouvement {
    std::array<qint16, 3> EnOuverture{};
    std::array<qint16, 3> EnFermeture{};
    std::array<qint16, 3> HauteurPleine{};
};

// One tick of the 50 ms timer; fails with the text of an overflow error.
Resultat<void> tickVolet(EtatMouvement& etat, Panneau& panneau);

// False when the next tick, and so every tick after it until a button changes the flags,
// would leave the panel and the flags exactly as they are.
bool tickPeutChanger(const EtatMouvement& etat, float hauteur);

// A command button of shutter 1: sets the flags as the command asks.
void appliquerCommande(EtatMouvement& etat, Commande commande);

} // namespace volet
