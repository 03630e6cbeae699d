// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Trame.h"

#include "commun/Hexa.h"

#include <QStringList>

namespace volet {

QByteArray trame(Commande commande)
{
    const char octets[4] = {kCr, static_cast<char>(commande), kNumeroVolet, kLf};
    return QByteArray(octets, 4);
}

QString texteTrame(const QByteArray& trame)
{
    QStringList parties;
    parties.reserve(trame.size());
    for (const char octet : trame)
        parties.append(hexaDeuxChiffres(static_cast<unsigned char>(octet)));
    return parties.join(QLatin1Char(' '));
}

QString sensCommande(Commande commande)
{
    switch (commande) {
    case Commande::Ouverture: return QStringLiteral("volet 1 : ouverture");
    case Commande::Fermeture: return QStringLiteral("volet 1 : fermeture");
    case Commande::Arret: return QStringLiteral("volet 1 : arrêt");
    }
    return {};
}

} // namespace volet
