// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace volet {

// The code of a byte as two upper-case hexadecimal digits: 13 -> "0D", 0 -> "00".
QString hexaDeuxChiffres(unsigned char code);

} // namespace volet
