// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Resultat.h"
#include "shutter/Trame.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace volet {

// What the command line asks of the program of this session.
enum class Demande { Aucune, Ouvrir, Fermer, Arreter, Etat, EtatCles };

// The status of a command line the program refuses, as getopt's programs end on one.
inline constexpr int kCodeUsage = 2;
// The status of --etat when no program runs, as the status commands of services end.
inline constexpr int kCodeAucunProgramme = 3;

// The command line read whole: at most one of its command words, and the words that answer
// at once. Any other word is the test word's business (InitVar), and is otherwise ignored.
struct LigneDeCommande {
    Demande demande = Demande::Aucune;
    bool aide = false;
    bool version = false;
    bool diagnostic = false;
};

// The command line, or the French sentence that refuses it: two command words, of which
// the program would have to choose one.
Resultat<LigneDeCommande> lireLigneDeCommande(const QStringList& arguments);

std::optional<Commande> commandeDe(Demande demande);

} // namespace volet
