// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/EchecPort.h"
#include "serial/VerrouPose.h"

#include <QByteArray>
#include <QString>

namespace volet {

// The device a path leads to, through links, as bytes; the path itself when it leads
// nowhere.
QByteArray cheminReel(const QByteArray& chemin);

// A name as it can be shown: its UTF-8 as text, any other byte as "\xFF", its control
// characters escaped.
QString nomAffichable(const QByteArray& octets);

// The device held open, without becoming anyone's terminal, from the checks until the port
// has it, so that opening twice does not hang the line up in between.
class Sonde {
public:
    Sonde() = default;
    Sonde(const Sonde&) = delete;
    Sonde& operator=(const Sonde&) = delete;
    ~Sonde();

    int descripteur = -1;
    bool pseudoTerminal = false; // no UART behind it
    bool console = false;        // the kernel's own console device
};

// Whether the device at `chemin` (the real one, links followed) may be opened as the port:
// a character device that is no pseudo-terminal multiplexer, named in UTF-8, open to this
// user, locked by no live program under any of its names (`nomDonne`, the name the user
// gave, and the links on the way), and no session's terminal. When it may, `verrous` holds
// the program's own locks and `sonde` the device; otherwise the cause, with the facts that
// go with it (the caller lifts the locks).
ResultatPort verifierPeripherique(const QByteArray& chemin, Sonde& sonde,
                                  const QByteArray& nomDonne, VerrousPoses& verrous);

// Why the user may not open the device: the group or the owner that may.
EchecPort accesRefuse(const QByteArray& chemin);

} // namespace volet
