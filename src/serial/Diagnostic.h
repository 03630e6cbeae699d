// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace volet {

// What the machine says of its serial lines, in French, for a user with a problem: one
// section a device (its names, driver, console, rights, whether this session may open it,
// who holds it), COM1's choice and why, then the machine's pitfalls that apply (ModemManager,
// brltty, USB autosuspend). Built on the checks the open makes (examinerLigne), it opens no
// device and changes nothing. `ouvrirait`: whether COM1 would open.
struct Diagnostic {
    QString texte;
    bool ouvrirait = false;
};

Diagnostic diagnostiquer();

} // namespace volet
