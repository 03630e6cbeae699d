// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace volet {

// Rounding to a signed 16-bit integer: nearest, a half to the even neighbour.
// A result outside the 16-bit range is an overflow, never a wrapped value.
std::optional<qint16> arrondiEntier16(double valeur);

// The text of the overflow error, for the report of uncaught errors.
QString messageDepassement(double valeur);

} // namespace volet
