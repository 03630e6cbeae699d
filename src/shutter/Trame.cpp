// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Trame.h"

#include "common/Hexa.h"

namespace volet {

QByteArray trame(Commande commande)
{
    const char octets[4] = {kCr, static_cast<char>(commande), kNumeroVolet, kLf};
    // The length is explicit because the array has no terminating zero.
    return QByteArray(octets, 4);
}

QString texteTrame(const QByteArray& trame) { return texteHexa(trame); }

std::optional<Commande> commandeDeTrame(const QByteArray& octets)
{
    // Each candidate frame is rebuilt by trame() and compared whole, so a missing CR or an extra
    // byte gives nullopt. A new command must join this list to be recognised.
    for (const Commande commande : {Commande::Ouverture, Commande::Fermeture, Commande::Arret})
        if (octets == trame(commande))
            return commande;
    return std::nullopt;
}

TrameCommande trameDe(Commande commande)
{
    // The bytes and their hexadecimal text come from this one array, so they can't differ.
    const QByteArray octets = trame(commande);
    return {commande, octets, texteTrame(octets), sensCommande(commande)};
}

QString sensCommande(Commande commande)
{
    // Without a default case, a compiler can warn when a new command has no text.
    switch (commande) {
    case Commande::Ouverture: return QStringLiteral("volet 1 : ouverture");
    case Commande::Fermeture: return QStringLiteral("volet 1 : fermeture");
    case Commande::Arret: return QStringLiteral("volet 1 : arrêt");
    }
    Q_UNREACHABLE();
}

} // namespace volet
