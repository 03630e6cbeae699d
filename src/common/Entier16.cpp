// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Entier16.h"

#include <cmath>
#include <limits>

namespace volet {

std::optional<qint16> arrondiEntier16(double valeur)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even by default.
    const double arrondi = std::nearbyint(valeur);
    if (!(arrondi >= std::numeric_limits<qint16>::min() &&
          arrondi <= std::numeric_limits<qint16>::max()))
        return std::nullopt;
    return static_cast<qint16>(arrondi);
}

QString messageDepassement(double valeur)
{
    return QStringLiteral("Dépassement de capacité : %1 ne tient pas dans un entier de 16 bits.")
        .arg(valeur, 0, 'g', 12);
}

} // namespace volet
