// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Mouvement.h"

#include "common/Entier16.h"

namespace volet {

namespace {

// Rounds into `cible`; on overflow leaves it untouched and reports.
Resultat<void> arrondirDans(qint16& cible, double valeur)
{
    const auto arrondi = arrondiEntier16(valeur);
    if (!arrondi)
        return Echec{messageDepassement(valeur)};
    cible = *arrondi;
    return {};
}

double pas(const EtatMouvement& etat) { return etat.HauteurPleine[0] / double(kDiviseurPas); }

} // namespace

Resultat<void> tickVolet(EtatMouvement& etat, Panneau& panneau)
{
    qint16& ouverture = etat.EnOuverture[0];
    qint16& fermeture = etat.EnFermeture[0];

    if (ouverture > 0) {
        if (auto r = arrondirDans(ouverture, panneau.hauteur()); !r)
            return r;
        if (auto r = arrondirDans(ouverture, ouverture - pas(etat)); !r)
            return r;
        if (ouverture > kLimiteOuverture)
            panneau.setHauteur(ouverture);
    }
    if (fermeture > 0) {
        if (auto r = arrondirDans(fermeture, panneau.hauteur()); !r)
            return r;
        if (auto r = arrondirDans(fermeture, pas(etat) + fermeture); !r)
            return r;
        if (fermeture > 0)
            panneau.setHauteur(fermeture);
        if (fermeture > kLimiteFermeture) {
            panneau.setHauteur(kLimiteFermeture);
            fermeture = 0;
        }
    }
    return {};
}

bool tickPeutChanger(const EtatMouvement& etat, float hauteur)
{
    if (etat.EnFermeture[0] > 0)
        return true;
    if (etat.EnOuverture[0] <= 0)
        return false;
    // An opening held at its top: every tick computes the same value and sets nothing.
    // The stored flag would then be that value; if it differs, one tick still writes it.
    const auto courant = arrondiEntier16(hauteur);
    if (!courant)
        return true; // let the tick report the overflow
    const auto suivant = arrondiEntier16(*courant - pas(etat));
    if (!suivant)
        return true;
    return *suivant > kLimiteOuverture || *suivant != etat.EnOuverture[0];
}

void appliquerCommande(EtatMouvement& etat, Commande commande)
{
    switch (commande) {
    case Commande::Ouverture:
        etat.EnOuverture[0] = etat.HauteurPleine[0];
        etat.EnFermeture[0] = 0;
        break;
    case Commande::Fermeture:
        etat.EnOuverture[0] = 0;
        etat.EnFermeture[0] = etat.HauteurPleine[0];
        break;
    case Commande::Arret:
        etat.EnOuverture[0] = 0;
        etat.EnFermeture[0] = 0;
        break;
    }
}

} // namespace volet
