// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "SessionWayland.h"

#include "Processus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {

// Builds a private desktop session in the constructor and takes it down in the destructor. The X
// server, if asked for, comes first, then the session bus, then weston when there is no X server,
// and last the accessibility bus, reached through the session bus. The first step that fails
// writes m_erreur, which is all pret() looks at, and the later ones are not run. environnement()
// serves both the session's own processes and the programs under test, and reflects what has been
// started so far. The two D-Bus connections are kept by Qt under names, not in members.
const QString kSocket = QStringLiteral("volet-essai");
const QString kBusA11y = QStringLiteral("org.a11y.Bus");
const QString kCheminA11y = QStringLiteral("/org/a11y/bus");
// Applies to each of the two blocking calls; the first may have to wait while the accessibility
// service starts.
constexpr int kDelaiAppelMs = 10000;

// The object's address in hexadecimal keeps two live sessions in one process apart: an object at
// 0x5500 gives "session-5500" and "accessibilite-5500". The same object gives the same name each
// time, which is how its connections are found again.
QString nomConnexion(const void* session, const char* quoi)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(quoi)).arg(quintptr(session), 0, 16);
}

} // namespace

SessionWayland::SessionWayland(Affichage affichage)
{
    if (affichage == Affichage::X11) {
        m_x = std::make_unique<ServeurX>();
        if (!m_x->pret()) {
            m_erreur = m_x->erreur();
            return;
        }
    }
    QStringList outils{QStringLiteral("dbus-daemon")};
    if (!m_x)
        outils << QStringLiteral("weston");
    for (const QString& outil : outils) {
        if (QStandardPaths::findExecutable(outil).isEmpty()) {
            m_erreur = QStringLiteral("%1 est absent : lancer la commande de test du README, qui "
                                      "l'installe (paquets dbus-daemon, at-spi2-core, weston, "
                                      "qt6-wayland).")
                           .arg(outil);
            return;
        }
    }
    if (!m_dossier.isValid()) {
        m_erreur = QStringLiteral("pas de dossier temporaire");
        return;
    }
    // The bus comes before the compositor and the accessibility step, which both use its address.
    // The last result can be dropped, since a failure there is already in m_erreur.
    if (demarrerBus() && (m_x || demarrerCompositeur()))
        activerAccessibilite();
}

SessionWayland::~SessionWayland()
{
    // Qt keeps a named connection until it is removed by name. One left behind would be handed
    // back by connectToBus() to a later session built at the same address. The X server, a member,
    // outlives this body and so the bus.
    QDBusConnection::disconnectFromBus(nomConnexion(this, "accessibilite"));
    QDBusConnection::disconnectFromBus(nomConnexion(this, "session"));
    // The accessibility bus goes with the session bus that started it.
    arreterProcessus(m_weston, 3000);
    arreterProcessus(m_bus, 3000);
}

QProcessEnvironment SessionWayland::environnement() const
{
    QProcessEnvironment env = m_x ? m_x->environnement() : QProcessEnvironment::systemEnvironment();
    if (m_x) {
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        // With DISPLAY gone, a program can't fall back on the X server of whoever runs the tests.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    }
    // Programs must turn accessibility on because the bus says so, not because a variable
    // inherited from the tester forces it.
    env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    // Replaces the folder set by the X server's environment. WAYLAND_DISPLAY is a bare name that
    // clients look up in this folder, so the two must stay in step.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dossier.path());
    // The accessibility switch is a desktop setting: kept in memory, and nothing of the
    // session's in the real home.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dossier.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dossier.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_adresseBus);
    return env;
}

// The handle is not connected if activerAccessibilite() did not get as far as opening this
// connection.
QDBusConnection SessionWayland::busAccessibilite() const
{
    return QDBusConnection(nomConnexion(this, "accessibilite"));
}

bool SessionWayland::demarrerBus()
{
    // Services started by the bus inherit this environment, so under X11 the server must be up
    // already for DISPLAY to be right. The two variables removed name a bus and a compositor that
    // don't exist yet.
    QProcessEnvironment env = environnement();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_bus.setProcessEnvironment(env);
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without forking, the daemon stays the process that m_bus watches and the destructor stops.
    // Its address comes as a line on standard output, which is why only the error channel is
    // forwarded.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address")});
    const QDeadlineTimer limite(5000);
    // waitForReadyRead() also lets QProcess notice that the daemon has ended, so a failed start
    // does not use up the 5 s.
    while (!m_bus.canReadLine() && !limite.hasExpired() && m_bus.state() != QProcess::NotRunning)
        m_bus.waitForReadyRead(100);
    m_adresseBus = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
    if (m_adresseBus.isEmpty()) {
        m_erreur = QStringLiteral("dbus-daemon n'a pas donné l'adresse du bus de session");
        return false;
    }
    return true;
}

bool SessionWayland::demarrerCompositeur()
{
    QProcessEnvironment env = environnement();
    // It names the socket that weston is about to create, not a compositor it could connect to.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setStandardOutputFile(QProcess::nullDevice());
    m_weston.setStandardErrorFile(m_dossier.filePath(QStringLiteral("weston.log")));
    m_weston.start(QStringLiteral("weston"),
                   {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--no-config"),
                    QStringLiteral("--idle-time=0"), QStringLiteral("--socket=") + kSocket});
    // The compositor takes clients once its socket exists.
    const QString socket = m_dossier.filePath(kSocket);
    const QDeadlineTimer limite(10000);
    while (!QFileInfo::exists(socket) && !limite.hasExpired() &&
           m_weston.state() != QProcess::NotRunning)
        QThread::msleep(50);
    // The loop also ends when time runs out, so the socket is looked for again. The message
    // carries at most the last 2000 bytes of weston's log.
    if (!QFileInfo::exists(socket) || m_weston.state() == QProcess::NotRunning) {
        QFile journal(m_dossier.filePath(QStringLiteral("weston.log")));
        journal.open(QIODevice::ReadOnly);
        m_erreur = QStringLiteral("weston n'a pas démarré : ") +
                   QString::fromLocal8Bit(journal.readAll().right(2000));
        return false;
    }
    return true;
}

// What a screen reader does as it starts: it says so on the session bus, where the toolkits
// listen, and finds the accessibility bus's address there.
bool SessionWayland::activerAccessibilite()
{
    // Connects by explicit address, because the test process's own environment still points at the
    // tester's session bus, if there is one.
    QDBusConnection session =
        QDBusConnection::connectToBus(m_adresseBus, nomConnexion(this, "session"));
    if (!session.isConnected()) {
        m_erreur = QStringLiteral("bus de session injoignable : ") + session.lastError().message();
        return false;
    }
    QDBusMessage activer = QDBusMessage::createMethodCall(
        kBusA11y, kCheminA11y, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Set"));
    // Set takes its value as a D-Bus variant; a plain bool would give the call another signature.
    activer << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
            << QVariant::fromValue(QDBusVariant(true));
    // No reply within the delay also comes back as an error message, so the one test below covers
    // it.
    const QDBusMessage active = session.call(activer, QDBus::Block, kDelaiAppelMs);
    if (active.type() == QDBusMessage::ErrorMessage) {
        m_erreur =
            QStringLiteral("le bus d'accessibilité ne démarre pas (paquet at-spi2-core) : ") +
            active.errorMessage();
        return false;
    }
    // kBusA11y is passed twice because the service and its interface bear the same name.
    const QDBusMessage adresse =
        session.call(QDBusMessage::createMethodCall(kBusA11y, kCheminA11y, kBusA11y,
                                                    QStringLiteral("GetAddress")),
                     QDBus::Block, kDelaiAppelMs);
    // The empty list is ruled out here because constFirst() below needs an element.
    if (adresse.type() == QDBusMessage::ErrorMessage || adresse.arguments().isEmpty()) {
        m_erreur =
            QStringLiteral("pas d'adresse du bus d'accessibilité : ") + adresse.errorMessage();
        return false;
    }
    // Only the local handle goes at the end of the method; the connection stays open under its
    // name for busAccessibilite().
    const QDBusConnection a11y = QDBusConnection::connectToBus(
        adresse.arguments().constFirst().toString(), nomConnexion(this, "accessibilite"));
    if (!a11y.isConnected()) {
        m_erreur =
            QStringLiteral("bus d'accessibilité injoignable : ") + a11y.lastError().message();
        return false;
    }
    return true;
}
