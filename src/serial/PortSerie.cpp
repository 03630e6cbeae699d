// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerie.h"

namespace volet {

namespace {

// What follows the speed in the port's settings: no parity, 8 data bits, 1 stop bit.
constexpr char kSuiteSettings[] = ",N,8,1";

} // namespace

EchecPort initialiserPort(PortSerie& port, qint16 numero, const QString& vitesse)
{
    port.setCommPort(numero);
    if (auto erreur = port.setSettings(vitesse + QLatin1String(kSuiteSettings)))
        return erreur;
    if (auto erreur = port.setHandshaking(0))
        return erreur;
    port.setInputLen(0);
    return port.setPortOpen(true);
}

void PortSerie::changerEtatLigne(EtatLigne etat, const QString& detail)
{
    if (etat == m_etatLigne && detail == m_detailEtatLigne)
        return;
    m_etatLigne = etat;
    m_detailEtatLigne = detail;
    Q_EMIT etatLigneChange(etat, detail);
}

} // namespace volet
