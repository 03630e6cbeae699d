// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Echappement.h"

namespace volet {

namespace {

bool invisibleOuDirectionnel(char16_t u)
{
    return u == 0x061C || (u >= 0x200B && u <= 0x200F) || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202A && u <= 0x202E) || u == 0x2060 || (u >= 0x2066 && u <= 0x2069) ||
           u == 0xFEFF;
}

} // namespace

QString sansControles(const QString& texte)
{
    QString sortie;
    sortie.reserve(texte.size());
    for (const QChar c : texte) {
        // One UTF-16 unit at a time: surrogates fall in none of the ranges, so their pairs pass
        // through whole.
        const char16_t u = c.unicode();
        if (u == u'\n')
            sortie += QLatin1String("\\n");
        else if (u == u'\t')
            sortie += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            sortie += QLatin1String("\\x") +
                      QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else if (invisibleOuDirectionnel(u))
            sortie += QLatin1String("\\u") +
                      QString::number(u, 16).rightJustified(4, QLatin1Char('0')).toUpper();
        else
            sortie += c;
    }
    return sortie;
}

} // namespace volet
