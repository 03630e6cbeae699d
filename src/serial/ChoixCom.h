// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/FichierReglages.h"
#include "serial/NomsStables.h"
#include "serial/ParametresLigne.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace volet {

// Which device COMn is, and why, in the order the choice is made: VOLET_COMn; for COM1, when
// that is not set, the line COM1=… of the settings file; /dev/ttyS(n-1) when it is real and
// not the system's console; for COM1, the one adapter (peripheriquePour). Names are the
// bytes they are. The port asks it at its first open; the diagnosis asks it alone.
class ChoixCom {
public:
    // The system's environment, read with its bytes intact, the user's settings file as
    // `lus` holds it (read once: a few bytes, and a choice made at the first open) and the
    // system's consoles.
    static ChoixCom duSysteme(const Reglages& lus);
    // An environment of its own, and no settings file. `nomsStables`: where udev's names by
    // identity and by place are (/dev/serial).
    ChoixCom(QProcessEnvironment environnement, QStringList consoles, QString nomsStables);

    // The device, or nothing when none fits.
    QByteArray choisir(qint16 commPort) const;
    // What VOLET_COMn, or the settings file, names; empty when neither does.
    QByteArray reglage(qint16 commPort) const;
    // VOLET_COMn unset for COM1: the file's word holds.
    bool reglageDuFichier(qint16 commPort) const;
    // Why COMn is `choisi`, in the order of the choice; empty when nothing was chosen.
    QString raison(qint16 commPort, const QByteArray& choisi) const;
    // The setting by which the console was asked for: "VOLET_COM1", "le réglage COM1 de …".
    QString demandePar(qint16 commPort) const;

    // The serial ports the system lists, and the adapters it has not listed yet.
    QList<PortPresent> portsPresents() const;
    const QStringList& consoles() const { return m_consoles; }
    const QString& nomsStables() const { return m_nomsStables; }
    // The settings file as shown, and why its COM1 is not taken, when it is not.
    const QString& fichierReglages() const { return m_fichierReglages; }
    const QString& refusFichier() const { return m_refusFichier; }

    // The devices the kernel's console writes to (/sys/class/tty/console/active).
    static QStringList consolesDuSysteme();

private:
    QProcessEnvironment m_environnement;
    bool m_environnementSysteme = false; // read with qgetenv, bytes intact
    QStringList m_consoles;
    QString m_nomsStables;
    QByteArray m_reglageFichier; // COM1 in the settings file
    QString m_fichierReglages;
    QString m_refusFichier;
};

} // namespace volet
