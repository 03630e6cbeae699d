// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerie.h"

#include "serial/ParametresLigne.h"

namespace volet {

std::optional<QString> initialiserPort(PortSerie& port, qint16 numero, const QString& vitesse)
{
    port.setCommPort(numero);
    if (auto erreur = port.setSettings(vitesse + QLatin1String(kSuiteSettings)))
        return erreur;
    if (auto erreur = port.setHandshaking(0))
        return erreur;
    port.setInputLen(0);
    return port.setPortOpen(true);
}

QString texteEtatLigne(qint16 numero, const QString& peripherique, const QString& settings,
                       EtatLigne etat)
{
    const auto lu = lireSettings(settings);
    const auto* p = std::get_if<ParametresLigne>(&lu);
    const QString ligne = p ? texteParametres(*p) : settings;
    const QString lieu =
        peripherique.isEmpty() ? QStringLiteral("aucun périphérique") : peripherique;
    QString texteEtat;
    switch (etat) {
    case EtatLigne::Ouvert: texteEtat = QStringLiteral("ouvert"); break;
    case EtatLigne::Perdu:
        texteEtat = QStringLiteral("perdu, en attente du retour du périphérique");
        break;
    case EtatLigne::Rouvert: texteEtat = QStringLiteral("rouvert"); break;
    }
    return QStringLiteral("COM%1 : %2 — %3, %4").arg(numero).arg(texteEtat, lieu, ligne);
}

} // namespace volet
