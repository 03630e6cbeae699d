// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "DecodeurTrames.h"

#include "common/Hexa.h"
#include "shutter/Trame.h"

namespace volet {

// Gathers received bytes in m_tampon across calls, so a frame may arrive in pieces, and turns each
// cut piece into one line of text.
QStringList DecodeurTrames::recevoir(const QByteArray& octets)
{
    QStringList lignes;
    for (const char octet : octets) {
        m_tampon += octet;
        // Without an LF the 64th byte forces the cut: 70 such bytes give one line and leave 6
        // waiting.
        if (octet == kLf || m_tampon.size() >= kLongueurMax)
            lignes << decrire(std::exchange(m_tampon, {}));
    }
    return lignes;
}

QStringList DecodeurTrames::expirer()
{
    if (m_tampon.isEmpty())
        return {};
    return {decrire(std::exchange(m_tampon, {}))};
}

QString DecodeurTrames::decrire(const QByteArray& trame)
{
    if (const std::optional<Commande> commande = commandeDeTrame(trame))
        return sensCommande(*commande);
    return QStringLiteral("trame inconnue : ") + texteHexa(trame);
}

} // namespace volet
