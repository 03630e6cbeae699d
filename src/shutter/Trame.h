// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace volet {

inline constexpr char kCr = '\x0D';
inline constexpr char kLf = '\x0A';
inline constexpr char kNumeroVolet = '1';

enum class Commande : char { Ouverture = 'O', Fermeture = 'F', Arret = 'S' };

// The four bytes of a command frame: CR, the command letter, the shutter digit, LF.
QByteArray trame(Commande commande);

// The frame as "RS232 OUT" shows it: "0D 4F 31 0A", no leading or trailing space.
QString texteTrame(const QByteArray& trame);

// What a command asks, in words: "volet 1 : ouverture".
QString sensCommande(Commande commande);

} // namespace volet
