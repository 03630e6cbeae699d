// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "Processus.h"
#include "Pty.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// volet-sim ($VOLET_SIM) at the far end of a link in a folder of its own, as the tests
// drive it. Its lines are read while the event loop runs, so that the program under test
// goes on writing meanwhile.
class Simulateur {
public:
    Simulateur()
    {
        // A name of its own: a lock is also taken under a link's name, and suites that run
        // side by side must not find each other's.
        lien = m_dossier.filePath(QStringLiteral("com1-") + QFileInfo(m_dossier.path()).fileName());
        // Asked to end, as at the end of a test, if this process dies first: it then takes
        // its link away.
        processus.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // A pseudo-terminal that carries another program's lock would be a busy line to the
        // program under test: those are put aside while volet-sim takes its own.
        for (int essai = 1; essai <= 3 && chemin.isEmpty(); ++essai) {
            const PtysDeCote deCote;
            processus.start(qEnvironmentVariable("VOLET_SIM"), {lien});
            if (processus.waitForStarted())
                chemin = lireLigne(5000);
            if (!chemin.isEmpty() && verrouPose(chemin) && essai < 3) {
                arreterProcessus(processus);
                chemin.clear();
            }
        }
    }
    // Ended as a user ends it, so that it takes its link away before its folder goes.
    ~Simulateur() { arreterProcessus(processus); }
    Simulateur(const Simulateur&) = delete;
    Simulateur& operator=(const Simulateur&) = delete;

    // Started, with its pseudo-terminal behind the link.
    bool pret() const { return !chemin.isEmpty() && QFileInfo(lien).symLinkTarget() == chemin; }

    // The next line it writes; empty when none comes in time.
    QString lireLigne(int delaiMs = 10000)
    {
        const QDeadlineTimer limite(delaiMs);
        while (!processus.canReadLine() && !limite.hasExpired() &&
               processus.state() == QProcess::Running)
            QTest::qWait(10);
        return QString::fromLocal8Bit(processus.readLine()).trimmed();
    }
    // Reads lines until this one; false when it does not come in time.
    bool attendreLigne(const QString& attendue, int delaiMs = 10000)
    {
        const QDeadlineTimer limite(delaiMs);
        while (!limite.hasExpired())
            if (lireLigne(int(std::max<qint64>(1, limite.remainingTime()))) == attendue)
                return true;
        return false;
    }

    QString lien;
    QString chemin;
    QProcess processus;

private:
    QTemporaryDir m_dossier;
};
