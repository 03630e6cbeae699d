// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The real program in a Wayland session, driven as a screen reader drives it: the buttons
// found and pressed over the accessibility bus, volet-sim at the far end of the line.
#include "SessionWayland.h"
#include "Simulateur.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int kDelaiAppelMs = 5000;
// A bound on the walk through the program's tree, which has some thirty objects.
constexpr int kObjetsAuPlus = 500;

// An object on the accessibility bus: the program's connection and the object's path.
struct Objet {
    QString service;
    QString chemin;
};

QDBusMessage appeler(const QDBusConnection& bus, const Objet& o, const QString& interface,
                     const QString& methode, const QVariantList& arguments = {})
{
    QDBusMessage appel = QDBusMessage::createMethodCall(o.service, o.chemin, interface, methode);
    appel.setArguments(arguments);
    return bus.call(appel, QDBus::Block, kDelaiAppelMs);
}

QList<Objet> enfants(const QDBusConnection& bus, const Objet& o)
{
    const QDBusMessage reponse =
        appeler(bus, o, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    QList<Objet> liste;
    if (reponse.type() != QDBusMessage::ReplyMessage || reponse.arguments().isEmpty())
        return liste;
    const auto arg = reponse.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Objet enfant;
        QDBusObjectPath chemin;
        arg.beginStructure();
        arg >> enfant.service >> chemin;
        arg.endStructure();
        enfant.chemin = chemin.path();
        liste << enfant;
    }
    arg.endArray();
    return liste;
}

QString texte(const QDBusConnection& bus, const Objet& o, const QString& methode)
{
    const QDBusMessage r = appeler(bus, o, QStringLiteral("org.a11y.atspi.Accessible"), methode);
    return r.arguments().isEmpty() ? QString() : r.arguments().constFirst().toString();
}

QString nom(const QDBusConnection& bus, const Objet& o)
{
    const QDBusMessage r =
        appeler(bus, o, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    if (r.arguments().isEmpty())
        return {};
    return r.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

// The push buttons of every program that the registry knows, by name.
QMultiMap<QString, Objet> boutons(const QDBusConnection& bus)
{
    QMultiMap<QString, Objet> trouves;
    QList<Objet> aVoir = enfants(bus, {QStringLiteral("org.a11y.atspi.Registry"),
                                       QStringLiteral("/org/a11y/atspi/accessible/root")});
    for (int vus = 0; !aVoir.isEmpty() && vus < kObjetsAuPlus; ++vus) {
        const Objet o = aVoir.takeFirst();
        if (texte(bus, o, QStringLiteral("GetRoleName")) == QLatin1String("push button"))
            trouves.insert(nom(bus, o), o);
        aVoir += enfants(bus, o);
    }
    return trouves;
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ouvertureParLeBusAccessibilite();
};

// Started in a Wayland session, the program names itself to the compositor by its desktop
// file, offers its buttons to screen readers under names that tell the shutters apart, and
// "Ouverture" of shutter 1, pressed over the accessibility bus, sends its frame down the line.
void TestWayland::ouvertureParLeBusAccessibilite()
{
    SessionWayland session;
    QVERIFY2(session.pret(), qPrintable(session.erreur()));
    Simulateur sim;
    QVERIFY2(sim.pret(), qPrintable(sim.chemin));

    QProcess volet;
    QProcessEnvironment env = session.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), sim.lien);
    // The client's half of the protocol, on standard error, into a file: a pipe that fills
    // while the test waits for the program's answer on the bus would stop them both.
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    // Under the sanitizers: Qt's Wayland plugins keep a few buffers to the end of the process
    // and are unloaded before LeakSanitizer looks; only a full unwind names the library that
    // the suppressions name.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":fast_unwind_on_malloc=0"));
    QTemporaryDir dossier;
    const QString journal = dossier.filePath(QStringLiteral("protocole.txt"));
    volet.setStandardErrorFile(journal);
    volet.setProcessEnvironment(env);
    volet.start(qEnvironmentVariable("VOLET_EXE"));
    QVERIFY(volet.waitForStarted());

    const QDBusConnection bus = session.busAccessibilite();
    QMultiMap<QString, Objet> trouves;
    const QDeadlineTimer limite(20000);
    while (!trouves.contains(QStringLiteral("Ouverture du volet 1")) && !limite.hasExpired() &&
           volet.state() == QProcess::Running) {
        QTest::qWait(200);
        trouves = boutons(bus);
    }
    const QStringList attendus{"Arrêt du volet 1",     "Arrêt du volet 2",
                               "Fermeture du volet 1", "Fermeture du volet 2",
                               "Ouverture du volet 1", "Ouverture du volet 2"};
    for (const QString& n : attendus)
        QVERIFY2(trouves.count(n) == 1, qPrintable(trouves.keys().join(QStringLiteral(", "))));

    const QDBusMessage presse =
        appeler(bus, trouves.value(QStringLiteral("Ouverture du volet 1")),
                QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
    QVERIFY2(presse.type() == QDBusMessage::ReplyMessage, qPrintable(presse.errorMessage()));
    QCOMPARE(sim.lireLigne(), QStringLiteral("volet 1 : ouverture"));

    QCOMPARE(::kill(pid_t(volet.processId()), SIGTERM), 0);
    QVERIFY(volet.waitForFinished(10000));
    QFile fichier(journal);
    QVERIFY(fichier.open(QIODevice::ReadOnly));
    const QString protocole = QString::fromLocal8Bit(fichier.readAll());
    // What the program itself wrote, without the protocol's trace lines ("[12.345] ...").
    QStringList siennes;
    for (const QString& ligne : protocole.split(QLatin1Char('\n')))
        if (!ligne.startsWith(QLatin1Char('[')) && !ligne.trimmed().isEmpty())
            siennes.append(ligne);
    const QString erreurs = siennes.join(QLatin1Char('\n')).right(4000);
    QVERIFY2(volet.exitStatus() == QProcess::NormalExit, qPrintable(erreurs));
    QVERIFY2(volet.exitCode() == 0, qPrintable(erreurs));
    QVERIFY2(protocole.contains(QStringLiteral("xdg_toplevel@")), "no Wayland toplevel");
    QVERIFY2(protocole.contains(QStringLiteral(".set_app_id(\"org.example.volet\")")),
             qPrintable(protocole.right(3000)));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
