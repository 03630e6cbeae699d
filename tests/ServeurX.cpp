// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ServeurX.h"

#include "Processus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

ServeurX::ServeurX(bool gestionnaire)
{
    for (const char* outil : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(outil)).isEmpty()) {
            m_erreur = QStringLiteral("%1 est absent : lancer la commande de test du README, "
                                      "qui l'installe (paquets xvfb, openbox, xdotool).")
                           .arg(QString::fromLatin1(outil));
            return;
        }
    }
    // Xvfb picks a free display itself and writes its number on the descriptor we give it.
    int tube[2];
    if (::pipe(tube) != 0) {
        m_erreur = QStringLiteral("pipe");
        return;
    }
    m_xvfb.setProgram(QStringLiteral("Xvfb"));
    m_xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(tube[1]),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Asked to end if this process dies first: it then takes its socket and lock away.
    m_xvfb.setChildProcessModifier([fd = tube[1]] {
        ::fcntl(fd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_xvfb.start();
    ::close(tube[1]);
    QByteArray numero;
    char c;
    while (::read(tube[0], &c, 1) == 1 && c != '\n')
        numero += c;
    ::close(tube[0]);
    if (numero.isEmpty()) {
        m_erreur = QStringLiteral("Xvfb n'a pas démarré");
        return;
    }
    m_affichage = QLatin1Char(':') + QString::fromLatin1(numero);
    if (!gestionnaire)
        return;

    // openbox runs its startup command once it manages the screen, its keys bound: that
    // command leaves a file for this side to wait on.
    const QString pret = m_dossier.filePath(QStringLiteral("openbox-pret"));
    m_wm.setProcessEnvironment(environnement());
    m_wm.setProgram(QStringLiteral("openbox"));
    m_wm.setArguments({QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(pret)});
    m_wm.setStandardOutputFile(QProcess::nullDevice());
    m_wm.setStandardErrorFile(QProcess::nullDevice());
    m_wm.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_wm.start();
    m_wm.waitForStarted();
    const QDeadlineTimer limite(10000);
    while (!QFileInfo::exists(pret) && !limite.hasExpired() && m_wm.state() == QProcess::Running)
        QThread::msleep(10);
}

ServeurX::~ServeurX()
{
    arreterProcessus(m_wm, 3000);
    arreterProcessus(m_xvfb, 3000);
    // A server killed (by a test that breaks the display, or past its 3 s) leaves its socket
    // and its lock in /tmp; a server that ended by itself took them away.
    if (!m_affichage.isEmpty() && m_xvfb.exitStatus() == QProcess::CrashExit) {
        // Without its colon, ":99" gives /tmp/.X11-unix/X99 and /tmp/.X99-lock.
        const QString numero = m_affichage.mid(1);
        QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + numero);
        QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(numero));
    }
}

QProcessEnvironment ServeurX::environnement() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_affichage);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dossier.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dossier.filePath(QStringLiteral("cache")));
    // An inherited platform name or Wayland display could send a Qt program somewhere other than
    // this X server.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString ServeurX::xdotool(const QStringList& arguments) const
{
    QProcess p;
    p.setProcessEnvironment(environnement());
    p.start(QStringLiteral("xdotool"), arguments);
    // A time-out, a crash and a non-zero exit code all give the same empty string as a success
    // that prints nothing, so callers can't tell them apart.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

qulonglong ServeurX::attendreFenetre(const QString& titre, int delaiMs) const
{
    const QDeadlineTimer limite(delaiMs);
    // xdotool takes a POSIX extended regular expression.
    QString motif = QStringLiteral("^");
    for (const QChar c : titre) {
        // Unescaped, the parentheses of "Commande de volet (COM1 300 Bds)" would form a group and
        // the title would not match itself; they become \( and \).
        if (QStringLiteral(".[]{}()\\*+?|^$").contains(c))
            motif += QLatin1Char('\\');
        motif += c;
    }
    motif += QLatin1Char('$');
    // Searches at least once, even with a delay of 0. When several windows bear the title, the
    // first id listed is taken.
    do {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), motif});
        if (!ids.isEmpty())
            return ids.split(QLatin1Char('\n')).constFirst().toULongLong();
        QThread::msleep(50);
    } while (!limite.hasExpired());
    return 0;
}

bool ServeurX::activer(qulonglong fenetre) const
{
    const QString id = QString::number(fenetre);
    const QDeadlineTimer limite(10000);
    do {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        // Active for the window manager, and the server's input focus given: the program's
        // FocusIn is then queued before any key typed after it.
        if (xdotool({QStringLiteral("getactivewindow")}) == id &&
            xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == id)
            return true;
        QThread::msleep(50);
    } while (!limite.hasExpired());
    return false;
}

void ServeurX::touches(const QStringList& touches) const
{
    // The server hands them to the program in this order, which handles them in turn: a key
    // that opens a menu has it open before the next is read.
    for (const QString& t : touches)
        xdotool({QStringLiteral("key"), t});
}

bool ServeurX::capture(qulonglong fenetre, const QString& fichier) const
{
    QProcess p;
    p.setProcessEnvironment(environnement());
    // A window id of 0 takes the picture of the whole screen.
    p.start(QStringLiteral("import"),
            {QStringLiteral("-window"), fenetre ? QString::number(fenetre) : QStringLiteral("root"),
             fichier});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}
