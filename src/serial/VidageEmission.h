// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QSerialPort>

#include <chrono>

namespace volet {

// Bytes written to the port and not yet on the line: QSerialPort's, then the driver's.
qint64 octetsEnAttenteDEmission(const QSerialPort& port);

// Lets what was written leave before the port is closed, within `delaiMax`: out of
// QSerialPort's buffer, out of the driver's, then (`uart`: a real line, not a
// pseudo-terminal) out of the UART. What is left by then is dropped from the driver, so
// that it does not hold the close. Returns the bytes left.
qint64 viderAvantFermeture(QSerialPort& port, int vitesse, bool uart,
                           std::chrono::milliseconds delaiMax);

} // namespace volet
