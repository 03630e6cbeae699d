// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Hexa.h"

namespace volet {

// Formats bytes as hexadecimal text: texteHexa calls hexaDeuxChiffres for each byte and joins the
// pairs with spaces.
QString hexaDeuxChiffres(unsigned char code)
{
    static constexpr char kChiffres[] = "0123456789ABCDEF";
    const QChar texte[2] = {QLatin1Char(kChiffres[code >> 4]), QLatin1Char(kChiffres[code & 0x0F])};
    return QString(texte, 2);
}

QString texteHexa(const QByteArray& octets)
{
    QString texte;
    // Three characters a byte, one more than needed: 4 bytes reserve 12 and fill 11.
    texte.reserve(octets.size() * 3);
    for (const char octet : octets) {
        if (!texte.isEmpty())
            texte += QLatin1Char(' ');
        texte += hexaDeuxChiffres(static_cast<unsigned char>(octet));
    }
    return texte;
}

} // namespace volet
