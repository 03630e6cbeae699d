// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// What makes a suite's files its own on a shared machine, before its main() runs: its
// application name becomes its PID, which Qt puts in the name of every temporary folder it
// makes ("PID-XXXXXX", and so in every link named after one, and in that link's lock in
// /run/lock), and its temporary files go in one folder, "suite-PID", removed when the suite
// ends. Under CTest, the suite notes that folder in $VOLET_EXECUTIONS, and the note stays
// after its end: the cleanup fixture then takes away what a run killed before its end left,
// and the locks of a program that a failed test could only kill.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Execution {
public:
    Execution()
    {
        const QString pid = QString::number(::getpid());
        const QString nom =
            QString::fromLocal8Bit(program_invocation_short_name) + QLatin1Char('-') + pid;
        // Short, as the paths made of it are shown in messages that a test reads whole.
        QCoreApplication::setApplicationName(pid);
        const QString dossier = QDir::tempPath() + QLatin1Char('/') + nom;
        // A folder of this name, this account's, is a killed run's of the same suite, whose
        // PID came back; another account's is left alone, and this run goes without one.
        if (const QFileInfo reste(dossier); reste.exists() && reste.ownerId() == ::geteuid())
            QDir(dossier).removeRecursively();
        // Others may pass through, not list it: the programs a suite starts under another
        // account reach the folders it makes for them there.
        if (::mkdir(QFile::encodeName(dossier).constData(), 0711) != 0 ||
            ::chmod(QFile::encodeName(dossier).constData(), 0711) != 0)
            return;
        m_dossier = dossier;
        ::setenv("TMPDIR", QFile::encodeName(m_dossier).constData(), 1);
        const QString notes = qEnvironmentVariable("VOLET_EXECUTIONS");
        if (notes.isEmpty() || !QDir().mkpath(notes))
            return;
        QFile note(notes + QLatin1Char('/') + nom);
        if (note.open(QIODevice::WriteOnly))
            note.write(QFile::encodeName(m_dossier));
    }
    ~Execution()
    {
        if (!m_dossier.isEmpty())
            QDir(m_dossier).removeRecursively();
    }
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;

private:
    QString m_dossier;
};

const Execution execution;

} // namespace
