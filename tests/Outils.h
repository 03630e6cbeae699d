// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/PortSerie.h"
#include "serial/PortSerieQt.h"

#include <QProcessEnvironment>

// The environment that makes `chemin` the program's COM1, and nothing else.
inline QProcessEnvironment environnementVers(const QString& chemin)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("VOLET_COM1"), chemin);
    return env;
}

// Whether another program could take the device now (it is then released at once).
inline bool portLibre(const QString& chemin)
{
    volet::PortSerieQt sonde(environnementVers(chemin));
    sonde.setCommPort(1);
    return !sonde.setPortOpen(true).has_value();
}

// The port set up and opened as the program does it at load.
inline std::optional<QString> ouvrirCommeAuChargement(volet::PortSerie& port)
{
    return volet::initialiserPort(port, 1, QStringLiteral("300"));
}
