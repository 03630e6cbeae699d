// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace volet {

// The X startup notification of the desktop's launchers: a launcher gives the program it
// starts an id (DESKTOP_STARTUP_ID, or "desktop-startup-id" in a call over the bus) and shows
// it starting until a window of it is mapped, or until the id is completed.

// The time stamp an id ends with, "…_TIME<n>", as launchers make it: the X time of the user's
// action that started the program. Nothing when the id has none.
std::optional<quint32> tempsDuDemarrage(const QString& id);

// The message that completes `id`, as the protocol writes it ("remove: ID=…", the value quoted),
// in the pieces of 20 bytes that carry it, the last one ending with a nul and padded with nuls.
QList<QByteArray> morceauxDeRetrait(const QString& id);

// Completes `id` on the X display: over the toolkit's own connection when it is X11, over one of
// its own to DISPLAY otherwise (a command word has no window system), if that display is on
// this machine: a connection to another has no time limit, and a script would wait on it. For
// every start that maps no window for it, so that no launcher is left showing it as starting.
// Nothing without an id or a display.
void terminerDemarrage(const QString& id);

// Asks the window manager to activate `fenetre` as of the user's action at `temps` (X11 only;
// false elsewhere): a request stamped with the toolkit's own, older time may be refused by a
// window manager that prevents focus stealing.
bool activerAuTemps(QWidget& fenetre, quint32 temps);

} // namespace volet
