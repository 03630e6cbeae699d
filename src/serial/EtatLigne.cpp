// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "EtatLigne.h"

namespace volet {

QString sansControles(const QString& texte)
{
    QString sortie;
    sortie.reserve(texte.size());
    for (const QChar c : texte) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            sortie += QLatin1String("\\n");
        else if (u == u'\t')
            sortie += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            sortie += QLatin1String("\\x") +
                      QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else if (u == 0x2028 || u == 0x2029)
            sortie += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            sortie += c;
    }
    return sortie;
}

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
    return sansControles(QStringLiteral("COM%1 : %2 — %3, %4")
                             .arg(numero)
                             .arg(texteEtat, lieu, texteParametres(parametres)));
}

} // namespace volet
