// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace volet {

inline constexpr char kCr = '\x0D';
inline constexpr char kLf = '\x0A';
inline constexpr char kNumeroVolet = '1';

enum class Commande : char { Ouverture = 'O', Fermeture = 'F', Arret = 'S' };

// The four bytes of a command frame: CR, the command letter, the shutter digit, LF.
QByteArray trame(Commande commande);

// The frame as "RS232 OUT" shows it: "0D 4F 31 0A", no leading or trailing space.
QString texteTrame(const QByteArray& trame);

// The command that these bytes are the frame of, if they are one.
std::optional<Commande> commandeDeTrame(const QByteArray& octets);

// What a command asks, as the controller's side says it: "volet 1 : ouverture".
QString sensCommande(Commande commande);

// A command's frame, made once, as the display, the port and the journal are each handed it:
// its bytes, their text in hexadecimal and what they ask.
struct TrameCommande {
    Commande commande;
    QByteArray octets;
    QString hexa;
    QString sens;
};
TrameCommande trameDe(Commande commande);

} // namespace volet
