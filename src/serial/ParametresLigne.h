// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <variant>

namespace volet {

enum class Parite { Aucune, Paire, Impaire, Marque, Espace };
enum class BitsStop { Un, UnEtDemi, Deux };

struct ParametresLigne {
    int vitesse = 9600;
    Parite parite = Parite::Aucune;
    int bitsDonnees = 8;
    BitsStop bitsStop = BitsStop::Un;
    friend bool operator==(const ParametresLigne&, const ParametresLigne&) = default;
};

// "300,N,8,1": speed, parity N/E/O/M/S, data bits 5 to 8, stop bits 1, 1.5 or 2.
// Returns the parameters, or the French text saying what is wrong.
std::variant<ParametresLigne, QString> lireSettings(const QString& settings);

// The device behind COMn: $VOLET_COMn when it is set and not empty, else /dev/ttyS(n-1).
QString peripheriquePour(int commPort, const QProcessEnvironment& environnement);

} // namespace volet
