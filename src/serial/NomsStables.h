// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/ParametresLigne.h"

#include <QList>
#include <QString>

namespace volet {

// The folder where udev names each serial device by what it is: by-id (vendor, product,
// serial number), by-path (where it is plugged).
inline constexpr char kDossierNomsStables[] = "/dev/serial";

// The name that follows this very device wherever it is plugged back: its first by-id name,
// or else its first by-path name; empty when udev gave it neither.
QString nomStable(const QString& reel, const QString& dossier = QLatin1String(kDossierNomsStables));

// The links of `nomsStables`/by-id, then of /by-path, that lead to the device `reel`, each
// folder in the order of their names, so that a device gets the same name each time.
QList<QByteArray> nomsDUdev(const QByteArray& reel, const QByteArray& nomsStables);

// The serial devices the kernel has (in `classeTty`) whose node exists in `dev`: the 8250
// ports with a UART behind them (type not 0, "unknown"), and the USB and ACM adapters, in
// the order of their names. udev lists a new adapter only once it is done with it, a moment
// after its node appears: this does at once.
QStringList peripheriquesDuNoyau(const QString& classeTty = QStringLiteral("/sys/class/tty"),
                                 const QString& dev = QStringLiteral("/dev"));
// Of those, the adapters (ttyUSBn, ttyACMn).
QStringList adaptateursDuNoyau(const QString& classeTty = QStringLiteral("/sys/class/tty"),
                               const QString& dev = QStringLiteral("/dev"));

// The ports listed, with the adapters the kernel has and the list not yet, each with its
// by-id name and whether it is one of `consoles`.
QList<PortPresent> completerPorts(QList<PortPresent> ports, const QStringList& adaptateurs,
                                  const QStringList& consoles,
                                  const QString& dossier = QLatin1String(kDossierNomsStables));

} // namespace volet
