// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "LigneDeCommande.h"

#include "app/InitVar.h"
#include "common/Echappement.h"

namespace volet {

namespace {

// Each command word with the spellings a French keyboard gives it.
struct MotCommande {
    // Held as UTF-8 bytes: demandeDuMot decodes them with fromUtf8 before comparing, so the
    // accented spellings match the decoded arguments.
    const char* mot;
    Demande demande;
};
// Each accepted spelling is listed whole, since words are compared exactly and with their case:
// "--Ouvrir" or "--ouvrir=1" finds nothing here. "--etat=cles" takes four entries, one for each
// mix of accents on its two halves.
constexpr MotCommande kMotsCommande[] = {
    {"--ouvrir", Demande::Ouvrir},      {"--fermer", Demande::Fermer},
    {"--arreter", Demande::Arreter},    {"--arrêter", Demande::Arreter},
    {"--etat", Demande::Etat},          {"--état", Demande::Etat},
    {"--etat=cles", Demande::EtatCles}, {"--état=clés", Demande::EtatCles},
    {"--etat=clés", Demande::EtatCles}, {"--état=cles", Demande::EtatCles},
};

std::optional<Demande> demandeDuMot(const QString& mot)
{
    for (const MotCommande& m : kMotsCommande)
        if (mot == QString::fromUtf8(m.mot))
            return m.demande;
    return std::nullopt;
}

} // namespace

Resultat<LigneDeCommande> lireLigneDeCommande(const QStringList& arguments)
{
    // One pass sorts the words; an unknown option is only noted, because a test word further along
    // may still excuse it.
    LigneDeCommande ligne;
    QString premierMot;
    QString inconnu;
    for (const QString& mot : arguments) {
        if (const auto demande = demandeDuMot(mot)) {
            // Any second command word is refused, even the same one: "--ouvrir --ouvrir" fails
            // like "--ouvrir --fermer". The refusal comes at once, whatever help or test word the
            // line also holds.
            if (ligne.demande != Demande::Aucune)
                return Echec{QStringLiteral("deux commandes à la fois (%1 et %2) : volet n'en "
                                            "prend qu'une par appel.")
                                 .arg(sansControles(premierMot), sansControles(mot))};
            ligne.demande = *demande;
            premierMot = mot;
        } else if (mot == QLatin1String("--help") || mot == QLatin1String("-h")) {
            ligne.aide = true;
        } else if (mot == QLatin1String("--version")) {
            ligne.version = true;
        } else if (mot == QLatin1String("--diagnostic")) {
            ligne.diagnostic = true;
        } else if (mot.startsWith(QLatin1Char('-')) && inconnu.isEmpty()) {
            // Only the first unknown option is kept for the message. A word without a leading dash
            // is never one.
            inconnu = mot;
        }
    }
    // The test word is searched for in the whole line, whatever else it holds: with it, the
    // program starts.
    if (!inconnu.isEmpty() && positionMotEssai(arguments) == 0)
        return Echec{QStringLiteral("option inconnue : « %1 » (volet --help donne celles qui "
                                    "existent).")
                         .arg(sansControles(inconnu))};
    return ligne;
}

std::optional<Commande> commandeDe(Demande demande)
{
    // With no default label, a compiler that warns about unhandled enumerators points here when
    // Demande gains a value.
    switch (demande) {
    case Demande::Ouvrir: return Commande::Ouverture;
    case Demande::Fermer: return Commande::Fermeture;
    case Demande::Arreter: return Commande::Arret;
    case Demande::Aucune:
    case Demande::Etat:
    case Demande::EtatCles: return std::nullopt;
    }
    Q_UNREACHABLE();
}

} // namespace volet
