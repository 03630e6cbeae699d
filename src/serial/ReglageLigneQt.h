// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/ParametresLigne.h"

#include <QSerialPort>

namespace volet {

// Gives the port the line's speed, data bits, parity and stop bits, in QSerialPort's terms.
void reglerLigne(QSerialPort& port, const ParametresLigne& parametres);

} // namespace volet
