// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// A USB adapter as the pitfalls see it: its node, its USB device's power/control in sysfs,
// vendor and product (as sysfs writes them, "0403"), and what the machine does with it.
struct AdaptateurUsb {
    QString peripherique;
    QString controle;
    QString fabricant;
    QString produit;
    bool ignoreParModemManager = false; // udev set ID_MM_DEVICE_IGNORE on it
    QString regleBrltty;                // the rules file of brltty's that claims it, if any
    bool veilleAuto = false;            // power/control is "auto"
};

// The rules file of brltty's, in `dossiers` in this order, that claims this vendor and
// product (ENV{PRODUCT}=="1a86/7523/*", or ATTRS{idVendor} and ATTRS{idProduct} on one
// line); empty when none does, or brltty is not installed.
QString regleBrltty(const QString& fabricant, const QString& produit,
                    const QStringList& dossiers = {QStringLiteral("/etc/udev/rules.d"),
                                                   QStringLiteral("/usr/lib/udev/rules.d"),
                                                   QStringLiteral("/lib/udev/rules.d")});

// The pitfalls that apply to these adapters, one "- " line each; empty when none does.
QString texteDesPieges(const QList<AdaptateurUsb>& adaptateurs, bool modemManager);

} // namespace volet
