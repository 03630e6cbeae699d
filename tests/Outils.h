// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/PortSerie.h"
#include "serial/PortTermios.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <sys/syscall.h>

// The environment that makes `chemin` the program's COM1, and nothing else.
inline QProcessEnvironment environnementVers(const QString& chemin)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("VOLET_COM1"), chemin);
    return env;
}

// Whether a process holds the device open, read from its descriptors: a probe that opened
// the port itself would race the program for it.
inline bool tientLePort(qint64 pid, const QString& chemin)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == chemin)
            return true;
    return false;
}

// Whether the process's main thread sleeps in its event loop's wait (poll), which it enters
// once it has started, its window shown: read from the kernel's view of the call it is in.
inline bool dansSaBoucle(qint64 pid)
{
    QFile appel(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!appel.open(QIODevice::ReadOnly))
        return false;
    bool lu = false;
    const long numero = appel.readLine().split(' ').value(0).toLong(&lu);
    if (!lu)
        return false; // "running"
#ifdef SYS_poll
    if (numero == SYS_poll)
        return true;
#endif
    return numero == SYS_ppoll;
}

// Whether another program could take the device now (it is then released at once).
inline bool portLibre(const QString& chemin)
{
    volet::PortTermios sonde(environnementVers(chemin));
    sonde.setCommPort(1);
    return bool(sonde.setPortOpen(true));
}

// What a step of the port said, in words, or an empty text when it went through.
inline QString texteDe(const volet::ResultatPort& resultat)
{
    return resultat ? QString() : volet::texteEchec(resultat.erreur());
}

// The port set up and opened as the program does it at load: what failed, in words, or an
// empty text.
inline QString ouvrirCommeAuChargement(volet::PortSerie& port)
{
    return texteDe(volet::initialiserPort(port, 1, QStringLiteral("300")));
}
