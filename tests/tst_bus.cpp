// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The real program driven from outside, on a session bus of the test's own: its object's
// methods and properties, the command line that forwards to it, the second start. The far
// end of the line is a pseudo-terminal that the test reads.
#include "Attente.h"
#include "Processus.h"
#include "Pty.h"
#include "ServeurX.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

#include <csignal>

namespace {

const QString kService = QStringLiteral("org.example.volet");
const QString kChemin = QStringLiteral("/org/example/volet");
const QString kInterface = QStringLiteral("org.example.volet.Volet");
const QString kTitre = QStringLiteral("Commande de volet (COM1 300 Bds)");
const QString kOuverture = QStringLiteral("0D 4F 31 0A");
const QString kFermeture = QStringLiteral("0D 46 31 0A");
const QString kArret = QStringLiteral("0D 53 31 0A");

QString executable() { return qEnvironmentVariable("VOLET_EXE"); }

QString hexa(const QByteArray& octets) { return QString::fromLatin1(octets.toHex(' ').toUpper()); }

// A session bus of the test's own (dbus-daemon --session), never the user's, and a connection
// of the test to it.
class BusPrive {
public:
    BusPrive()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(5000))
            adresse = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        if (!adresse.isEmpty())
            QDBusConnection::connectToBus(adresse, nom());
    }
    ~BusPrive()
    {
        QDBusConnection::disconnectFromBus(nom());
        arreterProcessus(m_daemon, 3000);
    }
    BusPrive(const BusPrive&) = delete;
    BusPrive& operator=(const BusPrive&) = delete;

    bool pret() const { return connexion().isConnected(); }
    QDBusConnection connexion() const { return QDBusConnection(nom()); }

    QDBusMessage appeler(const QString& interface, const QString& methode,
                         const QVariantList& arguments = {}) const
    {
        QDBusMessage appel = QDBusMessage::createMethodCall(kService, kChemin, interface, methode);
        appel.setArguments(arguments);
        return connexion().call(appel, QDBus::Block, 5000);
    }
    QVariant propriete(const QString& nomPropriete) const
    {
        const QDBusMessage r = appeler(QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {kInterface, nomPropriete});
        return r.arguments().isEmpty() ? QVariant()
                                       : r.arguments().constFirst().value<QDBusVariant>().variant();
    }
    // Whether the program owns its name on this bus.
    bool nomPris() const
    {
        const QDBusMessage r =
            connexion().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("NameHasOwner"))
                             << kService);
        return !r.arguments().isEmpty() && r.arguments().constFirst().toBool();
    }

    QString adresse;

private:
    QString nom() const { return QStringLiteral("bus-prive-%1").arg(quintptr(this), 0, 16); }
    QProcess m_daemon;
};

// What the program's object says of its properties' changes, in order.
class EcouteProprietes : public QObject {
    Q_OBJECT
public:
    explicit EcouteProprietes(const QDBusConnection& bus)
    {
        m_pret = QDBusConnection(bus).connect(
            kService, kChemin, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(recu(QDBusMessage)));
    }
    bool pret() const { return m_pret; }
    QList<QVariantMap> changements;

private Q_SLOTS:
    void recu(const QDBusMessage& message)
    {
        if (message.arguments().value(0).toString() == kInterface)
            changements << qdbus_cast<QVariantMap>(message.arguments().value(1));
    }

private:
    bool m_pret = false;
};

// Another program that took the name first and answers for the shutter with what it likes:
// controls that would act on a terminal, and text that would read backwards.
class Imposteur : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.volet.Volet")
    Q_PROPERTY(int Position READ Position)
    Q_PROPERTY(QString Mouvement READ Mouvement)
    Q_PROPERTY(QString Ligne READ Ligne)
    Q_PROPERTY(QString Peripherique READ Peripherique)
public:
    int Position() const { return 7; }
    QString Mouvement() const { return QStringLiteral("arret\x1B[2J"); }
    QString Ligne() const { return QStringLiteral("COM1 : ouvert \u202E\x07"); }
    QString Peripherique() const { return QStringLiteral("/dev/\x1B]0;titre\x07"); }
};

// The program, started on `bus` (or with no bus, when it is null) with `pty` as COM1.
struct Volet {
    QProcess processus;
    Volet(const BusPrive* bus, const QString& com1, const QStringList& arguments = {},
          QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        if (bus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->adresse);
        env.insert(QStringLiteral("VOLET_COM1"), com1);
        processus.setProcessEnvironment(env);
        processus.start(executable(), arguments);
        processus.waitForStarted();
    }
    ~Volet() { arreterProcessus(processus); }
    // Standard error, once it holds `attendu`.
    QString erreurs(const QString& attendu)
    {
        attendre([&] {
            m_erreurs += QString::fromLocal8Bit(processus.readAllStandardError());
            return m_erreurs.contains(attendu);
        });
        return m_erreurs;
    }

private:
    QString m_erreurs;
};

// volet on a private bus and a pseudo-terminal of its own, with its journal, started and
// waited for until its name is taken and its line open; then, `perdu`, until the line is
// lost. False when it did not get there.
struct VoletSurLeBus {
    BusPrive bus;
    Pty pty;
    QTemporaryDir dossier;
    const QString journal = dossier.filePath(QStringLiteral("ligne.txt"));
    std::optional<Volet> volet;

    bool demarrer(bool perdu)
    {
        if (!bus.pret())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
        volet.emplace(&bus, pty.chemin(), QStringList{}, env);
        const auto ligne = [this](const char* debut) {
            return attendre([&] {
                return bus.propriete(QStringLiteral("Ligne"))
                    .toString()
                    .startsWith(QString::fromUtf8(debut));
            });
        };
        if (!attendre([&] { return bus.nomPris(); }) || !ligne("COM1 : ouvert — "))
            return false;
        if (!perdu)
            return true;
        pty.fermerMaitre();
        return ligne("COM1 : perdu");
    }
};

struct Issue {
    int code = -1;
    QString sortie;
    QString erreurs;
};

// The program run to its end with these arguments, on `bus`.
Issue lancer(const BusPrive* bus, const QString& com1, const QStringList& arguments)
{
    Volet volet(bus, com1, arguments);
    Issue issue;
    if (!volet.processus.waitForFinished(15000))
        return issue;
    issue.code = volet.processus.exitCode();
    issue.sortie = QString::fromLocal8Bit(volet.processus.readAllStandardOutput());
    issue.erreurs = QString::fromLocal8Bit(volet.processus.readAllStandardError());
    return issue;
}

QString lireFichier(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appels_data();
    void appels();
    void courseEntiere();
    void ligneDeCommande_data();
    void ligneDeCommande();
    void commandeSansProgramme();
    void sansBus();
    void secondDemarrage();
    void autreLigne();
    void imposteurEchappe();
};

// A script of calls on the program's object: each method, the frame that comes out at the far
// end (none when the line is gone), then the motion the object reports.
void TestBus::appels_data()
{
    QTest::addColumn<QStringList>("methodes");
    QTest::addColumn<QStringList>("trames");
    QTest::addColumn<QString>("mouvement");
    QTest::addColumn<int>("positionMin");
    QTest::addColumn<int>("positionMax");
    QTest::addColumn<bool>("perdu");

    QTest::newRow("Ouvrir : trame d'ouverture, en ouverture")
        << QStringList{"Ouvrir"} << QStringList{kOuverture} << "ouverture" << 0 << 99 << false;
    QTest::newRow("Fermer, déjà fermé : trame de fermeture, arrêté à 0 %")
        << QStringList{"Fermer"} << QStringList{kFermeture} << "arret" << 0 << 0 << false;
    QTest::newRow("Ouvrir puis Arreter : arrêté où il en est")
        << QStringList{"Ouvrir", "Arreter"} << QStringList{kOuverture, kArret} << "arret" << 0 << 99
        << false;
    QTest::newRow("Ouvrir puis Fermer : en fermeture")
        << QStringList{"Ouvrir", "Fermer"} << QStringList{kOuverture, kFermeture} << "fermeture"
        << 0 << 99 << false;
    QTest::newRow("ligne perdue : Ouvrir refusé, le volet part quand même")
        << QStringList{"Ouvrir"} << QStringList{} << "ouverture" << 0 << 99 << true;
}

void TestBus::appels()
{
    QFETCH(QStringList, methodes);
    QFETCH(QStringList, trames);
    QFETCH(QString, mouvement);
    QFETCH(int, positionMin);
    QFETCH(int, positionMax);
    QFETCH(bool, perdu);

    VoletSurLeBus v;
    QVERIFY2(v.bus.pret(), "dbus-daemon --session n'a pas démarré");
    QVERIFY(v.demarrer(perdu));
    auto& bus = v.bus;
    auto& pty = v.pty;
    EcouteProprietes ecoute(bus.connexion());
    QVERIFY(ecoute.pret());

    QStringList sorties;
    for (const QString& methode : methodes) {
        const QDBusMessage reponse = bus.appeler(kInterface, methode);
        if (perdu) {
            QCOMPARE(reponse.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reponse.errorName(), QStringLiteral("org.example.volet.CommandeRefusee"));
            QCOMPARE(reponse.errorMessage(),
                     QStringLiteral("volet 1 : ouverture — non envoyée : port fermé (%1)")
                         .arg(bus.propriete(QStringLiteral("Ligne")).toString()));
            continue;
        }
        QVERIFY2(reponse.type() == QDBusMessage::ReplyMessage, qPrintable(reponse.errorMessage()));
        sorties << hexa(pty.lire(4));
    }
    QCOMPARE(sorties, trames);
    // A closing at full height still takes the tick that ends it.
    QTRY_COMPARE(bus.propriete(QStringLiteral("Mouvement")).toString(), mouvement);
    const int position = bus.propriete(QStringLiteral("Position")).toInt();
    QVERIFY2(position >= positionMin && position <= positionMax,
             qPrintable(QString::number(position)));
    const QString derniere = trames.isEmpty() ? kOuverture : trames.constLast();
    QCOMPARE(bus.propriete(QStringLiteral("Envoye")).toString(), derniere);
    // The change of what was last shown was sent.
    QTRY_VERIFY(std::any_of(ecoute.changements.cbegin(), ecoute.changements.cend(),
                            [&](const QVariantMap& c) {
                                return c.value(QStringLiteral("Envoye")).toString() == derniere;
                            }));
    // No box for a refused command: only the lost line's own, which the journal also holds.
    // Each frame that went, and each refused, is in the journal with where it came from.
    const QString lignes = lireFichier(v.journal);
    for (const QString& t : trames)
        QVERIFY2(lignes.contains(QStringLiteral("→ %1  volet 1 : ").arg(t)), qPrintable(lignes));
    QVERIFY2(lignes.count(QStringLiteral(" — par le bus de session")) == methodes.size(),
             qPrintable(lignes));
    if (perdu)
        QVERIFY2(lignes.contains(QStringLiteral("✗ 0D 4F 31 0A  volet 1 : ouverture — par le bus "
                                                "de session — non envoyée : port fermé")),
                 qPrintable(lignes));
}

// A whole opening as a script hears it: the position goes up with the panel, and the end of
// the course says the shutter stopped, open; the received echo is read too.
void TestBus::courseEntiere()
{
    BusPrive bus;
    QVERIFY(bus.pret());
    Pty pty;
    Volet volet(&bus, pty.chemin());
    QVERIFY(attendre([&] { return bus.nomPris(); }));
    EcouteProprietes ecoute(bus.connexion());
    QVERIFY(ecoute.pret());
    const QDBusMessage reponse = bus.appeler(kInterface, QStringLiteral("Ouvrir"));
    QVERIFY2(reponse.type() == QDBusMessage::ReplyMessage, qPrintable(reponse.errorMessage()));
    QCOMPARE(hexa(pty.lire(4)), kOuverture);
    pty.ecrire(QByteArray::fromHex("0D4F310A"));
    QTRY_COMPARE_WITH_TIMEOUT(bus.propriete(QStringLiteral("Position")).toInt(), 100, 15000);
    QTRY_COMPARE(bus.propriete(QStringLiteral("Mouvement")).toString(), QStringLiteral("arret"));
    QCOMPARE(bus.propriete(QStringLiteral("Recu")).toString(), QStringLiteral(" 0D 4F 31 0A"));

    QList<int> positions;
    QStringList mouvements;
    QTRY_VERIFY(!ecoute.changements.isEmpty() &&
                ecoute.changements.constLast().value(QStringLiteral("Mouvement")) ==
                    QStringLiteral("arret"));
    for (const QVariantMap& c : std::as_const(ecoute.changements)) {
        if (c.contains(QStringLiteral("Position")))
            positions << c.value(QStringLiteral("Position")).toInt();
        if (c.contains(QStringLiteral("Mouvement")))
            mouvements << c.value(QStringLiteral("Mouvement")).toString();
    }
    QCOMPARE(mouvements, (QStringList{"ouverture", "arret"}));
    QVERIFY(!positions.isEmpty());
    QCOMPARE(positions.constLast(), 100);
    QVERIFY2(std::is_sorted(positions.cbegin(), positions.cend()),
             qPrintable(QString::number(positions.size())));
}

// The command words, forwarded to the program that runs: the far end gets the frame, the
// word's own process ends with 0 once it is taken, 1 with the reason when it is not.
void TestBus::ligneDeCommande_data()
{
    QTest::addColumn<QString>("mot");
    QTest::addColumn<bool>("perdu");
    QTest::addColumn<QString>("trame");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sortie");
    QTest::addColumn<QString>("erreurs");

    QTest::newRow("--ouvrir") << "--ouvrir" << false << kOuverture << 0 << ""
                              << "";
    QTest::newRow("--fermer") << "--fermer" << false << kFermeture << 0 << ""
                              << "";
    QTest::newRow("--arreter") << "--arreter" << false << kArret << 0 << ""
                               << "";
    QTest::newRow("--etat") << "--etat" << false << "" << 0
                            << "Volet 1 : arrêt, 0 % ; COM1 : ouvert — %1, 300 Bd 8N1\n"
                            << "";
    QTest::newRow("--fermer, ligne perdue : refusé, avec la raison")
        << "--fermer" << true << "" << 1 << ""
        << "volet : volet 1 : fermeture — non envoyée : port fermé (%2)\n";
    QTest::newRow("--etat, ligne perdue")
        << "--etat" << true << "" << 0 << "Volet 1 : arrêt, 0 % ; %2\n"
        << "";
}

void TestBus::ligneDeCommande()
{
    QFETCH(QString, mot);
    QFETCH(bool, perdu);
    QFETCH(QString, trame);
    QFETCH(int, code);
    QFETCH(QString, sortie);
    QFETCH(QString, erreurs);

    VoletSurLeBus v;
    QVERIFY(v.demarrer(perdu));
    auto& bus = v.bus;
    auto& pty = v.pty;
    const QString ligne = bus.propriete(QStringLiteral("Ligne")).toString();

    const Issue issue = lancer(&bus, pty.chemin(), {mot});
    QCOMPARE(issue.code, code);
    QCOMPARE(issue.sortie, QString(sortie)
                               .replace(QStringLiteral("%1"), pty.chemin())
                               .replace(QStringLiteral("%2"), ligne));
    QCOMPARE(issue.erreurs, QString(erreurs).replace(QStringLiteral("%2"), ligne));
    if (!trame.isEmpty()) {
        QCOMPARE(hexa(pty.lire(4)), trame);
        QTRY_VERIFY(lireFichier(v.journal).contains(QStringLiteral("→ %1  volet 1 : ").arg(trame)));
        const QString lignes = lireFichier(v.journal);
        QVERIFY2(lignes.contains(QRegularExpression(
                     QStringLiteral("→ %1  volet 1 : [^\\n]+ — par la ligne de commande\\n")
                         .arg(trame))),
                 qPrintable(lignes));
    }
    // The program that runs is still the one on the line.
    QCOMPARE(v.volet->processus.state(), QProcess::Running);
}

// With no program running, a command word starts it, and the command goes once the line is
// open; --etat only says that none runs.
void TestBus::commandeSansProgramme()
{
    BusPrive bus;
    QVERIFY(bus.pret());
    Pty pty;
    const Issue etat = lancer(&bus, pty.chemin(), {QStringLiteral("--etat")});
    QCOMPARE(etat.code, 1);
    QCOMPARE(etat.sortie, QString());
    QCOMPARE(etat.erreurs, QStringLiteral("volet : aucun programme volet ne tient %1 dans cette "
                                          "session.\n")
                               .arg(pty.chemin()));
    const Issue etatSansCom1 = lancer(&bus, QString(), {QStringLiteral("--etat")});
    QCOMPARE(etatSansCom1.code, 1);
    QCOMPARE(etatSansCom1.erreurs,
             QStringLiteral("volet : aucun programme volet ne tourne dans cette session.\n"));

    Volet volet(&bus, pty.chemin(), {QStringLiteral("--ouvrir")});
    QCOMPARE(hexa(pty.lire(4, 10000)), kOuverture);
    QVERIFY(bus.nomPris());
    QCOMPARE(bus.propriete(QStringLiteral("Mouvement")).toString(), QStringLiteral("ouverture"));
    QCOMPARE(::kill(pid_t(volet.processus.processId()), SIGTERM), 0);
    QVERIFY(volet.processus.waitForFinished(10000));
    QCOMPARE(volet.processus.exitCode(), 0);
    const QString erreurs = QString::fromLocal8Bit(volet.processus.readAllStandardError());
    QVERIFY2(!erreurs.contains(QStringLiteral("volet : ")), qPrintable(erreurs));
}

// With no session bus, the program runs as ever and says once that nothing outside can drive
// it; --etat has nothing to ask.
void TestBus::sansBus()
{
    Pty pty;
    QTemporaryDir dossier;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dossier.filePath(QStringLiteral("aucun")));
    const QString ligne = QStringLiteral("volet : pas de bus de session : le programme ne pourra "
                                         "pas être piloté de l'extérieur (--ouvrir, --fermer, "
                                         "--arreter, --etat).\n");
    {
        Volet volet(nullptr, pty.chemin(), {QStringLiteral("--ouvrir")}, env);
        // The command word still works, in the program it starts.
        QCOMPARE(hexa(pty.lire(4, 10000)), kOuverture);
        QTest::qWait(500);
        QCOMPARE(volet.erreurs(ligne).count(ligne), 1);
    }
    Volet etat(nullptr, pty.chemin(), {QStringLiteral("--etat")}, env);
    QVERIFY(etat.processus.waitForFinished(10000));
    QCOMPARE(etat.processus.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(etat.processus.readAllStandardError()),
             QStringLiteral("volet : pas de bus de session : l'état du programme ne peut pas être "
                            "lu.\n"));
}

// Started again in the same session, as from the menu, volet brings the window of the one
// that runs to the front and ends, 0: no second line's failure.
void TestBus::secondDemarrage()
{
    ServeurX x;
    QVERIFY2(x.pret(), qPrintable(x.erreur()));
    BusPrive bus;
    QVERIFY(bus.pret());
    Pty pty;
    Volet premier(&bus, pty.chemin(), {}, x.environnement());
    const qulonglong fenetre = x.attendreFenetre(kTitre);
    QVERIFY(fenetre != 0);
    QVERIFY(attendre([&] { return bus.nomPris(); }));
    x.xdotool({QStringLiteral("windowminimize"), QString::number(fenetre)});
    QVERIFY(attendre([&] {
        return x
            .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^%1$").arg(kTitre)})
            .isEmpty();
    }));

    Volet second(&bus, QString(), {}, x.environnement());
    QVERIFY(second.processus.waitForFinished(10000));
    QCOMPARE(second.processus.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(second.processus.readAllStandardError()), QString());
    QVERIFY(attendre([&] {
        return x.xdotool({QStringLiteral("getactivewindow")}) == QString::number(fenetre);
    }));
    QCOMPARE(premier.processus.state(), QProcess::Running);
}

// On another line (another VOLET_COM1), a second program is not the same one: it runs beside
// the first, on its own line, and says that it cannot be driven from outside.
void TestBus::autreLigne()
{
    BusPrive bus;
    QVERIFY(bus.pret());
    Pty premiere;
    Pty seconde;
    Volet premier(&bus, premiere.chemin());
    QVERIFY(attendre([&] { return bus.nomPris(); }));
    Volet second(&bus, seconde.chemin(), {QStringLiteral("--fermer")});
    const QString ligne = QStringLiteral("volet : le volet de cette session tient %1 et se pilote "
                                         "de l'extérieur ; celui-ci, sur %2, ne le peut pas.\n")
                              .arg(premiere.chemin(), seconde.chemin());
    QVERIFY2(second.erreurs(ligne).contains(ligne), qPrintable(second.erreurs(ligne)));
    // Its own command went down its own line, not the first's.
    QCOMPARE(hexa(seconde.lire(4)), kFermeture);
    QCOMPARE(premiere.lire(1, 300), QByteArray());
    QCOMPARE(second.processus.state(), QProcess::Running);
    QCOMPARE(bus.propriete(QStringLiteral("Peripherique")).toString(), premiere.chemin());
}

// What the owner of the name says goes to the terminal as any name does: escaped.
void TestBus::imposteurEchappe()
{
    BusPrive bus;
    QVERIFY(bus.pret());
    Imposteur imposteur;
    QDBusConnection connexion = bus.connexion();
    QVERIFY(connexion.registerObject(kChemin, &imposteur, QDBusConnection::ExportAllProperties));
    QVERIFY(connexion.registerService(kService));
    Volet etat(&bus, QString(), {QStringLiteral("--etat")});
    QVERIFY(attendre([&] { return etat.processus.state() == QProcess::NotRunning; }));
    QCOMPARE(etat.processus.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(etat.processus.readAllStandardOutput()),
             QStringLiteral("Volet 1 : arret\\x1B[2J, 7 % ; COM1 : ouvert \\u202E\\x07\n"));
    Pty pty;
    Volet autre(&bus, pty.chemin(), {QStringLiteral("--fermer")});
    const QString ligne = QStringLiteral("volet : le volet de cette session tient "
                                         "/dev/\\x1B]0;titre\\x07 et se pilote de l'extérieur ; "
                                         "celui-ci, sur %1, ne le peut pas.\n")
                              .arg(pty.chemin());
    QVERIFY2(autre.erreurs(ligne).contains(ligne), qPrintable(autre.erreurs(ligne)));
    connexion.unregisterService(kService);
}

QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
