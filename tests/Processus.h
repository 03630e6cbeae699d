// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>

// Asks the process to end (SIGTERM), as a session would, so that it gives back what it holds
// (a line and its lock, a display's socket); kills it only past `delaiMs`.
inline void arreterProcessus(QProcess& processus, int delaiMs = 5000)
{
    if (processus.state() == QProcess::NotRunning)
        return;
    processus.terminate();
    if (!processus.waitForFinished(delaiMs)) {
        processus.kill();
        processus.waitForFinished(3000);
    }
}
