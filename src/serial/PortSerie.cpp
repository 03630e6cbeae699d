// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerie.h"

namespace volet {

std::optional<QString> initialiserPort(PortSerie& port, qint16 numero, const QString& vitesse)
{
    port.setCommPort(numero);
    if (auto erreur = port.setSettings(vitesse + QStringLiteral(",N,8,1")))
        return erreur;
    if (auto erreur = port.setHandshaking(0))
        return erreur;
    port.setInputLen(0);
    return port.setPortOpen(true);
}

} // namespace volet
