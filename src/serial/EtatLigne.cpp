// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "EtatLigne.h"

namespace volet {

// Builds the one-line state of a port: its number, the words for its state, the device and the
// line settings. `detail` is read for three states only: the new name for Rouvert, the holder for
// Occupe, the reason for Refuse. The finished line goes through sansControles() as a whole, device
// name and detail included.
QString texteEtatLigne(qint16 numero, const QString& peripherique,
                       const ParametresLigne& parametres, EtatLigne etat, const QString& detail)
{
    const QString lieu =
        peripherique.isEmpty() ? QStringLiteral("aucun périphérique") : peripherique;
    QString texteEtat;
    switch (etat) {
    case EtatLigne::Ferme: texteEtat = QStringLiteral("fermé"); break;
    case EtatLigne::Ouvert: texteEtat = QStringLiteral("ouvert"); break;
    case EtatLigne::Perdu:
        texteEtat = QStringLiteral("perdu, en attente du retour du périphérique");
        break;
    case EtatLigne::Rouvert:
        // A detail is given when the device came back under another name; empty, the short word is
        // enough.
        texteEtat = detail.isEmpty() ? QStringLiteral("rouvert")
                                     : QStringLiteral("rouvert, revenu sous %1").arg(detail);
        break;
    case EtatLigne::PerduSansRetour:
        texteEtat = QStringLiteral("perdu ; un pseudo-terminal ne revient pas");
        break;
    case EtatLigne::Occupe:
        texteEtat = QStringLiteral("perdu ; revenu, mais déjà utilisé par %1 : en attente qu'il "
                                   "le libère")
                        .arg(detail);
        break;
    case EtatLigne::SansDroits:
        texteEtat = QStringLiteral("perdu ; revenu, mais accès refusé : en attente des droits");
        break;
    case EtatLigne::Refuse:
        texteEtat = QStringLiteral("perdu ; revenu, mais refusé (%1) : en attente").arg(detail);
        break;
    }
    // The number is set alone, then the three texts in one pass: a "%4" in a device name stays as
    // it is.
    return sansControles(QStringLiteral("COM%1 : %2 — %3, %4")
                             .arg(numero)
                             .arg(texteEtat, lieu, texteParametres(parametres)));
}

} // namespace volet
