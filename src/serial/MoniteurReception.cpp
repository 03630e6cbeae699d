// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "MoniteurReception.h"

#include "common/Hexa.h"

namespace volet {

std::optional<QString> MoniteurReception::recevoir(const QByteArray& lu)
{
    // Only the tail can survive, so a flood is never copied whole.
    m_recu += lu.right(kOctetsAffiches);
    m_recu = m_recu.right(kOctetsAffiches);
    if (m_recu == m_dernierAffiche || m_recu.isEmpty())
        return std::nullopt;
    m_dernierAffiche = m_recu;
    return texteReception(m_recu);
}

void MoniteurReception::effacer()
{
    m_recu.clear();
    m_dernierAffiche.clear();
}

QString texteReception(const QByteArray& octets)
{
    return octets.isEmpty() ? QString() : QLatin1Char(' ') + texteHexa(octets);
}

} // namespace volet
