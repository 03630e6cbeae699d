// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "DecodeurTrames.h"

namespace volet {

QStringList DecodeurTrames::recevoir(const QByteArray& octets)
{
    QStringList lignes;
    for (const char octet : octets) {
        m_tampon += octet;
        if (octet == '\x0A' || m_tampon.size() >= kLongueurMax)
            lignes << decrire(std::exchange(m_tampon, {}));
    }
    return lignes;
}

QStringList DecodeurTrames::vider()
{
    if (m_tampon.isEmpty())
        return {};
    return {decrire(std::exchange(m_tampon, {}))};
}

QString DecodeurTrames::decrire(const QByteArray& trame)
{
    if (trame.size() == 4 && trame[0] == '\x0D' && trame[2] == '1' && trame[3] == '\x0A') {
        switch (trame[1]) {
        case 'O': return QStringLiteral("volet 1 : ouverture");
        case 'F': return QStringLiteral("volet 1 : fermeture");
        case 'S': return QStringLiteral("volet 1 : arrêt");
        default: break;
        }
    }
    return QStringLiteral("trame inconnue : ") + QString::fromLatin1(trame.toHex(' ').toUpper());
}

} // namespace volet
