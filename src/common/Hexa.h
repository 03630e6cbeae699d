// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace volet {

// The code of a byte as two upper-case hexadecimal digits: 13 -> "0D", 0 -> "00".
QString hexaDeuxChiffres(unsigned char code);

// Bytes as the displays and the simulator show them, two digits each, one space between:
// "0D 4F 31 0A"; nothing for no bytes.
QString texteHexa(const QByteArray& octets);

} // namespace volet
