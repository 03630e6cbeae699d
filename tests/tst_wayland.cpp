// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The real program in a desktop session, under Wayland and under X11, driven as a screen
// reader drives it: the buttons found and pressed over the accessibility bus, the displays
// heard and read there, volet-sim at the far end of the line; and, under X11, what Orca
// itself says of it.
#include "Processus.h"
#include "Pty.h"
#include "SessionWayland.h"
#include "Simulateur.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>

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

// The objects of every program that the registry knows, by role name, then by name.
QMap<QString, QMultiMap<QString, Objet>> objets(const QDBusConnection& bus)
{
    QMap<QString, QMultiMap<QString, Objet>> trouves;
    QList<Objet> aVoir = enfants(bus, {QStringLiteral("org.a11y.atspi.Registry"),
                                       QStringLiteral("/org/a11y/atspi/accessible/root")});
    for (int vus = 0; !aVoir.isEmpty() && vus < kObjetsAuPlus; ++vus) {
        const Objet o = aVoir.takeFirst();
        trouves[texte(bus, o, QStringLiteral("GetRoleName"))].insert(nom(bus, o), o);
        aVoir += enfants(bus, o);
    }
    return trouves;
}

// What an object's Text interface holds, as a screen reader reads it whole.
QString texteAffiche(const QDBusConnection& bus, const Objet& o)
{
    const QDBusMessage r =
        appeler(bus, o, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()
               ? r.arguments().constFirst().toString()
               : r.errorMessage();
}

// The texts that the programs say they inserted, by object path, as a screen reader hears them
// once it has asked the registry for text changes.
class EcouteTextes : public QObject {
    Q_OBJECT
public:
    explicit EcouteTextes(QDBusConnection bus)
    {
        const QString evenement = QStringLiteral("org.a11y.atspi.Event.Object");
        m_pret = bus.connect(QString(), QString(), evenement, QStringLiteral("TextChanged"), this,
                             SLOT(recu(QDBusMessage))) &&
                 appeler(bus,
                         {QStringLiteral("org.a11y.atspi.Registry"),
                          QStringLiteral("/org/a11y/atspi/registry")},
                         QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                         {QStringLiteral("object:text-changed")})
                         .type() == QDBusMessage::ReplyMessage;
    }
    bool pret() const { return m_pret; }
    QStringList inseres(const QString& chemin) const { return m_inseres.value(chemin); }

private Q_SLOTS:
    void recu(const QDBusMessage& message)
    {
        const QVariantList a = message.arguments();
        if (a.value(0).toString() == QLatin1String("insert"))
            m_inseres[message.path()] << a.value(3).value<QDBusVariant>().variant().toString();
    }

private:
    bool m_pret = false;
    QMap<QString, QStringList> m_inseres;
};

// A property of an object's accessible interface, as a screen reader reads it.
QVariant propriete(const QDBusConnection& bus, const Objet& o, const QString& interface,
                   const QString& nomPropriete)
{
    const QDBusMessage r = appeler(bus, o, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {interface, nomPropriete});
    return r.arguments().isEmpty() ? QVariant()
                                   : r.arguments().constFirst().value<QDBusVariant>().variant();
}

// How many value changes the programs announced, by object path.
class EcouteValeurs : public QObject {
    Q_OBJECT
public:
    explicit EcouteValeurs(QDBusConnection bus)
    {
        m_pret = bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                             QStringLiteral("PropertyChange"), this, SLOT(recu(QDBusMessage))) &&
                 appeler(bus,
                         {QStringLiteral("org.a11y.atspi.Registry"),
                          QStringLiteral("/org/a11y/atspi/registry")},
                         QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                         {QStringLiteral("object:property-change:accessible-value")})
                         .type() == QDBusMessage::ReplyMessage;
    }
    bool pret() const { return m_pret; }
    int annonces(const QString& chemin) const { return m_annonces.value(chemin); }

private Q_SLOTS:
    void recu(const QDBusMessage& message)
    {
        if (message.arguments().value(0).toString() == QLatin1String("accessible-value"))
            ++m_annonces[message.path()];
    }

private:
    bool m_pret = false;
    QMap<QString, int> m_annonces;
};

// Orca, the screen reader of Debian's desktops, in the session, with the settings it has when
// nobody changed them, in a folder of its own (so that neither the user's settings nor their
// home come in), without speech: what it would say is written, with the rest, to its debug
// log. The log goes to a pseudo-terminal, which Python writes line by line where it would
// keep a file's lines in a buffer until the end: what Orca says is read as it says it.
class Orca {
public:
    explicit Orca(const SessionWayland& session)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("orca")).isEmpty()) {
            m_erreur = QStringLiteral("orca est absent : lancer la commande de test du README, "
                                      "qui l'installe (paquet orca).");
            return;
        }
        if (!m_dossier.isValid()) {
            m_erreur = QStringLiteral("pas de dossier temporaire pour Orca");
            return;
        }
        // As it is written, without a terminal's care for line ends.
        termios brut = m_journal.reglages();
        ::cfmakeraw(&brut);
        ::tcsetattr(m_journal.esclave(), TCSANOW, &brut);
        QObject::connect(&m_lecture, &QSocketNotifier::activated, [this] { lire(); });
        QProcessEnvironment env = session.environnement();
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.insert(QLatin1String(variable),
                       m_dossier.filePath(QString::fromLatin1(variable).toLower()));
        m_processus.setProcessEnvironment(env);
        m_processus.setProcessChannelMode(QProcess::MergedChannels);
        // Orca refuses to start beside another Orca of the same account, which another run
        // of these tests may have for a few seconds: one that ends at once is tried again.
        const QDeadlineTimer limite(60000);
        while (!demarrer(session.busAccessibilite()) &&
               m_processus.state() == QProcess::NotRunning && !limite.hasExpired())
            QTest::qWait(1000);
    }
    ~Orca() { arreter(); }
    Orca(const Orca&) = delete;
    Orca& operator=(const Orca&) = delete;

    bool pret() const { return m_erreur.isEmpty(); }
    const QString& erreur() const { return m_erreur; }

    // What it said so far, in order.
    const QStringList& paroles() const { return m_paroles; }
    bool aDit(const QString& morceau) const
    {
        return std::any_of(m_paroles.cbegin(), m_paroles.cend(),
                           [&](const QString& p) { return p.contains(morceau); });
    }
    // Ends it, as a session ends it, with what it wrote last.
    void arreter()
    {
        arreterProcessus(m_processus, 10000);
        lire();
    }

private:
    // Orca is ready once it listens for what appears, which is how it hears the program: the
    // accessibility registry then lists that event.
    bool demarrer(const QDBusConnection& bus)
    {
        m_processus.start(QStringLiteral("orca"),
                          {QStringLiteral("--disable"), QStringLiteral("speech"),
                           QStringLiteral("--user-prefs"),
                           m_dossier.filePath(QStringLiteral("preferences")),
                           QStringLiteral("--debug-file"), m_journal.chemin()});
        if (!m_processus.waitForStarted()) {
            m_erreur = QStringLiteral("orca ne démarre pas : ") + m_processus.errorString();
            return false;
        }
        const QDeadlineTimer limite(30000);
        while (!limite.hasExpired() && m_processus.state() == QProcess::Running) {
            if (ecoute(bus)) {
                m_erreur.clear();
                return true;
            }
            QTest::qWait(200);
        }
        m_erreur = m_processus.state() == QProcess::Running
                       ? QStringLiteral("Orca n'écoute pas le bus d'accessibilité après 30 s")
                       : QStringLiteral("Orca s'est arrêté en démarrant : ") +
                             QString::fromLocal8Bit(m_processus.readAll()).right(2000);
        return false;
    }

    static bool ecoute(const QDBusConnection& bus)
    {
        const QDBusMessage r = appeler(
            bus,
            {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry")},
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("GetRegisteredEvents"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return false;
        const auto arg = r.arguments().constFirst().value<QDBusArgument>();
        bool trouve = false;
        arg.beginArray();
        while (!arg.atEnd()) {
            QString qui;
            QString evenement;
            arg.beginStructure();
            arg >> qui >> evenement;
            arg.endStructure();
            trouve = trouve || evenement.compare(QLatin1String("Object:StateChanged:Showing"),
                                                 Qt::CaseInsensitive) == 0;
        }
        arg.endArray();
        return trouve;
    }

    // Takes what came, and keeps of each whole line only what it would have spoken, which may
    // hold quotes itself: "16:41:21.494064 - SPEECH OUTPUT: 'Bouton d'ouverture'{...}", the
    // voice after it.
    void lire()
    {
        m_reste += m_journal.lire(std::numeric_limits<qsizetype>::max(), 0);
        const QByteArray marque = QByteArrayLiteral("SPEECH OUTPUT: '");
        for (qsizetype fin; (fin = m_reste.indexOf('\n')) >= 0; m_reste.remove(0, fin + 1)) {
            const QByteArray ligne = m_reste.left(fin);
            const qsizetype debut = ligne.indexOf(marque);
            if (debut < 0)
                continue;
            const QByteArray suite = ligne.mid(debut + marque.size());
            const qsizetype voix = suite.lastIndexOf("'{");
            m_paroles << QString::fromUtf8(suite.left(voix >= 0 ? voix : suite.lastIndexOf('\'')));
        }
    }

    QTemporaryDir m_dossier;
    Pty m_journal;
    QSocketNotifier m_lecture{m_journal.maitre(), QSocketNotifier::Read};
    QByteArray m_reste;
    QStringList m_paroles;
    QProcess m_processus;
    QString m_erreur;
};

} // namespace

class TestWayland : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ouvertureParLeBusAccessibilite_data();
    void ouvertureParLeBusAccessibilite();
};

void TestWayland::ouvertureParLeBusAccessibilite_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::newRow("Wayland, nommé au compositeur par son lanceur") << true;
    QTest::newRow("X11") << false;
}

// Started in a desktop session, the program offers its buttons to screen readers under names
// that tell the shutters apart; "Ouverture" of shutter 1, pressed over the accessibility bus,
// sends its frame down the line, and "RS232 OUT" reads it, as a screen reader reads a label,
// with what it means. Orca says the course as it starts and as it ends. Under Wayland, the
// program names itself to the compositor by its desktop file.
void TestWayland::ouvertureParLeBusAccessibilite()
{
    QFETCH(bool, wayland);
    SessionWayland session(wayland ? SessionWayland::Affichage::Wayland
                                   : SessionWayland::Affichage::X11);
    QVERIFY2(session.pret(), qPrintable(session.erreur()));
    Simulateur sim;
    QVERIFY2(sim.pret(), qPrintable(sim.chemin));

    QProcess volet;
    QProcessEnvironment env = session.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), sim.lien);
    // The client's half of the protocol, on standard error, into a file: a pipe that fills
    // while the test waits for the program's answer on the bus would stop them both.
    if (wayland)
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    // Under the sanitizers: Qt's Wayland plugins keep a few buffers to the end of the process
    // and are unloaded before LeakSanitizer looks; only a full unwind names the library that
    // the suppressions name.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":fast_unwind_on_malloc=0"));
    QTemporaryDir dossier;
    const QString journal = dossier.filePath(QStringLiteral("protocole.txt"));
    volet.setStandardErrorFile(journal);
    volet.setProcessEnvironment(env);
    // Orca 43 saves the keyboard's map from the X server as it starts: under Wayland, it needs
    // the Xwayland of a desktop, which the headless compositor does not have. It listens in
    // the X11 session.
    std::optional<Orca> orca;
    if (!wayland) {
        orca.emplace(session);
        QVERIFY2(orca->pret(), qPrintable(orca->erreur()));
    }
    EcouteTextes ecoute(session.busAccessibilite());
    QVERIFY(ecoute.pret());
    EcouteValeurs valeurs(session.busAccessibilite());
    QVERIFY(valeurs.pret());
    volet.start(qEnvironmentVariable("VOLET_EXE"));
    QVERIFY(volet.waitForStarted());

    const QDBusConnection bus = session.busAccessibilite();
    QMap<QString, QMultiMap<QString, Objet>> tous;
    const QDeadlineTimer limite(20000);
    while (!tous.value(QStringLiteral("push button"))
                .contains(QStringLiteral("Ouverture du volet 1")) &&
           !limite.hasExpired() && volet.state() == QProcess::Running) {
        QTest::qWait(200);
        tous = objets(bus);
    }
    const QMultiMap<QString, Objet> trouves = tous.value(QStringLiteral("push button"));
    const QStringList attendus{"Arrêt du volet 1",     "Arrêt du volet 2",
                               "Fermeture du volet 1", "Fermeture du volet 2",
                               "Ouverture du volet 1", "Ouverture du volet 2"};
    for (const QString& n : attendus)
        QVERIFY2(trouves.count(n) == 1, qPrintable(trouves.keys().join(QStringLiteral(", "))));

    // Shutter 1's panel says where it is: closed and still, before any press.
    const QMultiMap<QString, Objet> barres = tous.value(QStringLiteral("progress bar"));
    QVERIFY2(barres.count(QStringLiteral("Volet 1")) == 1,
             qPrintable(barres.keys().join(QStringLiteral(", "))));
    const Objet panneau = barres.value(QStringLiteral("Volet 1"));
    const QString valeur = QStringLiteral("org.a11y.atspi.Value");
    const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
    QCOMPARE(propriete(bus, panneau, valeur, QStringLiteral("MinimumValue")).toDouble(), 0.0);
    QCOMPARE(propriete(bus, panneau, valeur, QStringLiteral("MaximumValue")).toDouble(), 100.0);
    QCOMPARE(propriete(bus, panneau, valeur, QStringLiteral("CurrentValue")).toDouble(), 0.0);
    QCOMPARE(propriete(bus, panneau, accessible, QStringLiteral("Description")).toString(),
             QStringLiteral("Volet 1 : arrêt, 0 %"));

    const QDBusMessage presse =
        appeler(bus, trouves.value(QStringLiteral("Ouverture du volet 1")),
                QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
    QVERIFY2(presse.type() == QDBusMessage::ReplyMessage, qPrintable(presse.errorMessage()));
    QCOMPARE(sim.lireLigne(), QStringLiteral("volet 1 : ouverture"));
    const QMultiMap<QString, Objet> etiquettes = tous.value(QStringLiteral("label"));
    QVERIFY2(etiquettes.count(QStringLiteral("RS232 OUT")) == 1,
             qPrintable(etiquettes.keys().join(QStringLiteral(", "))));
    QVERIFY2(etiquettes.count(QStringLiteral("RS232 IN")) == 1,
             qPrintable(etiquettes.keys().join(QStringLiteral(", "))));
    const Objet sortie = etiquettes.value(QStringLiteral("RS232 OUT"));
    QTRY_COMPARE_WITH_TIMEOUT(ecoute.inseres(sortie.chemin),
                              QStringList{QStringLiteral("0D 4F 31 0A")}, 5000);
    QCOMPARE(texteAffiche(bus, sortie), QStringLiteral("0D 4F 31 0A"));
    // What the frame sent means is read with it; what was received is never interpreted.
    QCOMPARE(propriete(bus, sortie, accessible, QStringLiteral("Description")).toString(),
             QStringLiteral("volet 1 : ouverture"));
    QCOMPARE(propriete(bus, etiquettes.value(QStringLiteral("RS232 IN")), accessible,
                       QStringLiteral("Description"))
                 .toString(),
             QStringLiteral("Affichage HEXA des quatre derniers octets reçus"));

    // The opening is heard as it starts, read as it goes, and heard again at the top.
    QTRY_VERIFY_WITH_TIMEOUT(valeurs.annonces(panneau.chemin) >= 1, 5000);
    const QString enCours =
        propriete(bus, panneau, accessible, QStringLiteral("Description")).toString();
    QVERIFY2(enCours.startsWith(QStringLiteral("Volet 1 : ouverture, ")) ||
                 enCours == QStringLiteral("Volet 1 : arrêt, 100 %"),
             qPrintable(enCours));
    QTRY_COMPARE_WITH_TIMEOUT(
        propriete(bus, panneau, accessible, QStringLiteral("Description")).toString(),
        QStringLiteral("Volet 1 : arrêt, 100 %"), 15000);
    QCOMPARE(propriete(bus, panneau, valeur, QStringLiteral("CurrentValue")).toDouble(), 100.0);
    QTRY_COMPARE_WITH_TIMEOUT(valeurs.annonces(panneau.chemin), 2, 5000);

    if (orca) {
        // Orca, with its own settings, said the course's start and then its end, though the
        // focus was never on the panel; the displays, which change with every byte, it did not
        // say.
        QTRY_VERIFY2_WITH_TIMEOUT(orca->aDit(QStringLiteral("Volet 1 : ouvert, 100 %")),
                                  qPrintable(orca->paroles().join(QStringLiteral(" | "))), 10000);
        orca->arreter();
        const QStringList& paroles = orca->paroles();
        const QString dites = paroles.join(QStringLiteral(" | ")).right(3000);
        const auto premiere = [&](const QString& morceau) {
            for (qsizetype i = 0; i < paroles.size(); ++i)
                if (paroles[i].contains(morceau))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype depart = premiere(QStringLiteral("Volet 1 : ouverture, "));
        QVERIFY2(depart >= 0, qPrintable(dites));
        QVERIFY2(premiere(QStringLiteral("Volet 1 : ouvert, 100 %")) > depart, qPrintable(dites));
        QVERIFY2(premiere(QStringLiteral("0D 4F 31 0A")) < 0, qPrintable(dites));
        QVERIFY2(premiere(QStringLiteral("volet 1 : ouverture")) < 0, qPrintable(dites));
    }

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
    if (!wayland)
        return;
    QVERIFY2(protocole.contains(QStringLiteral("xdg_toplevel@")), "no Wayland toplevel");
    QVERIFY2(protocole.contains(QStringLiteral(".set_app_id(\"org.example.volet\")")),
             qPrintable(protocole.right(3000)));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
