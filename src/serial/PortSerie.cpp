// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerie.h"

namespace volet {

ResultatPort initialiserPort(PortSerie& port, qint16 numero, const QString& vitesse)
{
    port.setCommPort(numero);
    // No parity, 8 data bits, 1 stop bit.
    const auto lu = lireSettings(vitesse + QLatin1String(",N,8,1"));
    if (!lu)
        return Echec{port.nomme(echecDe(Cause::ParametresInvalides, 0, lu.erreur()))};
    port.setSettings(*lu);
    port.setHandshaking(ControleFlux::Aucun);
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
