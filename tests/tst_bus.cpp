// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The real program driven from outside, on a session bus of the test's own: its object's
// methods and properties, the command line that forwards to it or starts it, the bus that
// starts it, the desktop's own tools, the second start. The far end of the line is a
// pseudo-terminal that the test reads. Everything the run makes is in one folder named with
// its PID, and every program it started, the detached ones too, is asked to end before the
// line and the bus it used go.
#include "Attente.h"
#include "Outils.h"
#include "Processus.h"
#include "Pty.h"
#include "ServeurX.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {

const QString kService = QStringLiteral("org.example.volet");
const QString kChemin = QStringLiteral("/org/example/volet");
const QString kInterface = QStringLiteral("org.example.volet.Volet");
const QString kTitre = QStringLiteral("Commande de volet (COM1 300 Bds)");
const QString kOuverture = QStringLiteral("0D 4F 31 0A");
const QString kFermeture = QStringLiteral("0D 46 31 0A");
const QString kArret = QStringLiteral("0D 53 31 0A");

QString executable() { return qEnvironmentVariable("VOLET_EXE"); }

// This run's folder, named with its PID: the suite makes it first and removes it last.
QString racine() { return QDir::temp().filePath(QStringLiteral("tst_bus-%1").arg(::getpid())); }

// The bus's service files of the build, beside the program: the bus starts this build's
// volet, not an installed one.
QString servicesConstruction()
{
    return QFileInfo(executable()).absolutePath() + QStringLiteral("/dbus-1/services");
}

// The processes, this one aside, that hold the device open.
QList<qint64> tenants(const QString& chemin)
{
    QList<qint64> pids;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& nom : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool nombre = false;
        const qint64 pid = nom.toLongLong(&nombre);
        // Only this build's programs: another's, on a terminal of its own, is none of ours.
        if (nombre && pid != ::getpid() &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() ==
                QFileInfo(executable()).canonicalFilePath() &&
            tientLePort(pid, chemin))
            pids << pid;
    }
    return pids;
}

// Every program that holds the device, those a command word left running too, asked to end
// (SIGTERM, as a session asks), so that each gives back its line and its lock; killed only
// when it did not end in time.
void terminerTenants(const QString& chemin)
{
    QList<qint64> restants = tenants(chemin);
    for (qint64 pid : std::as_const(restants))
        ::kill(pid_t(pid), SIGTERM);
    if (!attendre([&] { return tenants(chemin).isEmpty(); }, 15000))
        for (qint64 pid : tenants(chemin))
            ::kill(pid_t(pid), SIGKILL);
}

// A pseudo-terminal whose programs end before it goes.
struct PtyTenu : Pty {
    ~PtyTenu() { terminerTenants(chemin()); }
};

QString hexa(const QByteArray& octets) { return QString::fromLatin1(octets.toHex(' ').toUpper()); }

// A session bus of the test's own, never the user's, in a folder of the run, and a connection
// of the test to it. Its service folder is the build's: a call to the program's name with no
// program running starts it, in `activation`, the environment the bus gives what it starts.
class BusPrive {
public:
    explicit BusPrive(QProcessEnvironment activation = QProcessEnvironment::systemEnvironment())
        : m_dossier(racine() + QStringLiteral("/bus-XXXXXX"))
    {
        const QString adresseVoulue =
            QStringLiteral("unix:path=") + m_dossier.filePath(QStringLiteral("bus"));
        const QString config = m_dossier.filePath(QStringLiteral("session.conf"));
        QFile f(config);
        if (!m_dossier.isValid() || !f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                               "Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/"
                               "busconfig.dtd\">\n"
                               "<busconfig>\n  <type>session</type>\n  <listen>%1</listen>\n"
                               "  <servicedir>%2</servicedir>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                               "  </policy>\n</busconfig>\n")
                    .arg(adresseVoulue, servicesConstruction())
                    .toUtf8());
        f.close();
        activation.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), adresseVoulue);
        m_daemon.setProcessEnvironment(activation);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(15000))
            adresse = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        if (!adresse.isEmpty())
            QDBusConnection::connectToBus(adresse, nom());
    }
    ~BusPrive()
    {
        QDBusConnection::disconnectFromBus(nom());
        arreterProcessus(m_daemon, 5000);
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
        // Looking never starts the program: the bus does it only where a test asks it to.
        appel.setAutoStartService(false);
        return connexion().call(appel, QDBus::Block, 15000);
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

    // The PID of the program that owns the name, 0 when none does.
    qint64 pidDuNom() const
    {
        const QDBusMessage r = connexion().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("GetConnectionUnixProcessID"))
            << kService);
        return r.arguments().isEmpty() ? 0 : r.arguments().constFirst().toLongLong();
    }

    QString adresse;

private:
    QString nom() const { return QStringLiteral("bus-prive-%1").arg(quintptr(this), 0, 16); }
    QTemporaryDir m_dossier;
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

// The desktop's interface on the impostor's object: what a start that asks for the front
// hands over.
class ActivationEcoutee : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ActivationEcoutee(QObject* objet)
        : QDBusAbstractAdaptor(objet)
    {
    }
    QList<QVariantMap> appels;
public Q_SLOTS:
    void Activate(const QVariantMap& platform_data) { appels << platform_data; }
};

// The program, started on `bus` (or with no bus, when it is null) with `pty` as COM1.
struct Volet {
    QProcess processus;
    Volet(const BusPrive* bus, const QString& com1, const QStringList& arguments = {},
          QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
          const QString& dossier = QString())
    {
        if (bus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->adresse);
        env.insert(QStringLiteral("VOLET_COM1"), com1);
        processus.setProcessEnvironment(env);
        processus.setWorkingDirectory(dossier);
        processus.start(executable(), arguments);
        processus.waitForStarted();
    }
    ~Volet() { arreterProcessus(processus, 15000); }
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

struct Issue {
    int code = -1;
    QString sortie;
    QString erreurs;
};

// The program run to its end with these arguments, on `bus`.
Issue lancer(const BusPrive* bus, const QString& com1, const QStringList& arguments,
             QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
             const QString& dossier = QString())
{
    Volet volet(bus, com1, arguments, std::move(env), dossier);
    Issue issue;
    // The event loop runs meanwhile: an object of the test's own may be what it calls.
    if (!attendre([&] { return volet.processus.state() == QProcess::NotRunning; }, 30000))
        return issue;
    issue.code = volet.processus.exitCode();
    issue.sortie = QString::fromLocal8Bit(volet.processus.readAllStandardOutput());
    issue.erreurs = QString::fromLocal8Bit(volet.processus.readAllStandardError());
    return issue;
}

// The suite's set-up: a private bus, a pseudo-terminal for COM1, a journal, in a folder of
// the run; what the bus starts gets the same COM1 and journal. demarrer() starts volet and
// waits until its name is taken and its line open (then, `perdu`, until the line is lost).
// Every program that holds the line ends before the bus goes.
struct Banc {
    QTemporaryDir dossier{racine() + QStringLiteral("/banc-XXXXXX")};
    Pty pty;
    const QString journal = dossier.filePath(QStringLiteral("ligne.txt"));
    BusPrive bus{environnement()};
    std::optional<Volet> volet;

    ~Banc()
    {
        volet.reset();
        terminerTenants(pty.chemin());
    }

    QProcessEnvironment environnement() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOLET_COM1"), pty.chemin());
        env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
        return env;
    }

    // The line's state as the program's object says it starts with `debut`.
    bool ligne(const char* debut) const
    {
        return attendre([&] {
            return bus.propriete(QStringLiteral("Ligne"))
                .toString()
                .startsWith(QString::fromUtf8(debut));
        });
    }
    // The program on the bus holds its name and its open line.
    bool pret() const
    {
        return attendre([&] { return bus.nomPris(); }) && ligne("COM1 : ouvert — ");
    }

    bool demarrer(bool perdu = false)
    {
        if (!bus.pret())
            return false;
        volet.emplace(&bus, pty.chemin(), QStringList{}, environnement());
        if (!pret())
            return false;
        if (!perdu)
            return true;
        pty.fermerMaitre();
        return ligne("COM1 : perdu");
    }

    // volet started with its window on `x`, its journal the bench's: the window, or 0.
    qulonglong demarrerSurX(const ServeurX& x)
    {
        QProcessEnvironment env = x.environnement();
        env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
        volet.emplace(&bus, pty.chemin(), QStringList{}, env);
        return x.attendreFenetre(kTitre);
    }

    Issue lancer(const QStringList& arguments) const
    {
        return ::lancer(&bus, pty.chemin(), arguments, environnement());
    }
};

// The members of the shutter's interface in an introspection text: each method, and each
// property with its type and access; `annotees`, the properties that lack the change
// signal's annotation or a French text.
QStringList membres(const QString& xml, QStringList* nonAnnotees = nullptr)
{
    QStringList liste;
    QXmlStreamReader lecteur(xml);
    bool dedans = false;
    QString propriete;
    QStringList annotations;
    while (!lecteur.atEnd()) {
        lecteur.readNext();
        const auto a = lecteur.attributes();
        if (lecteur.isStartElement() && lecteur.name() == QLatin1String("interface"))
            dedans = a.value(QLatin1String("name")) == kInterface;
        if (!dedans)
            continue;
        if (lecteur.isStartElement() && lecteur.name() == QLatin1String("method"))
            liste << QStringLiteral("méthode %1").arg(a.value(QLatin1String("name")));
        if (lecteur.isStartElement() && lecteur.name() == QLatin1String("property")) {
            propriete = a.value(QLatin1String("name")).toString();
            annotations.clear();
            liste << QStringLiteral("propriété %1 %2 %3")
                         .arg(propriete, a.value(QLatin1String("type")),
                              a.value(QLatin1String("access")));
        }
        if (lecteur.isStartElement() && lecteur.name() == QLatin1String("annotation"))
            annotations << a.value(QLatin1String("name")).toString();
        if (lecteur.isEndElement() && lecteur.name() == QLatin1String("property") && nonAnnotees &&
            (!annotations.contains(
                 QLatin1String("org.freedesktop.DBus.Property.EmitsChangedSignal")) ||
             !annotations.contains(QLatin1String("org.gtk.GDBus.DocString"))))
            *nonAnnotees << propriete;
        if (lecteur.isEndElement() && lecteur.name() == QLatin1String("interface"))
            dedans = false;
    }
    liste.sort();
    return liste;
}

QString lireFichier(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What the root window of an X server receives, as a launcher and a window manager read it:
// the startup-notification messages, put back together from their pieces, and the requests
// to activate a window, with their time stamps.
class EcouteRacine {
public:
    explicit EcouteRacine(const QString& affichage)
    {
        int ecran = 0;
        m_x = xcb_connect(affichage.toLocal8Bit().constData(), &ecran);
        if (xcb_connection_has_error(m_x))
            return;
        xcb_screen_iterator_t ecrans = xcb_setup_roots_iterator(xcb_get_setup(m_x));
        for (int i = 0; i < ecran && ecrans.rem > 0; ++i)
            xcb_screen_next(&ecrans);
        if (ecrans.rem == 0)
            return;
        const uint32_t masque = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, ecrans.data->root, XCB_CW_EVENT_MASK, &masque);
        m_debut = atome("_NET_STARTUP_INFO_BEGIN");
        m_suite = atome("_NET_STARTUP_INFO");
        m_actif = atome("_NET_ACTIVE_WINDOW");
        m_pret = m_debut && m_suite && m_actif;
    }
    ~EcouteRacine() { xcb_disconnect(m_x); }
    bool pret() const { return m_pret; }

    struct Activation {
        quint32 fenetre = 0;
        quint32 temps = 0;
    };
    // What came since the last look.
    void lire()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_x)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == m_actif && m->format == 32)
                    activations.append({m->window, m->data.data32[1]});
                if ((m->type == m_debut || m->type == m_suite) && m->format == 8) {
                    QByteArray& enCours = m_enCours[m->window];
                    if (m->type == m_debut)
                        enCours.clear();
                    enCours.append(reinterpret_cast<const char*>(m->data.data8), 20);
                    if (const qsizetype fin = enCours.indexOf('\0'); fin >= 0) {
                        messages.append(QString::fromUtf8(enCours.left(fin)));
                        m_enCours.erase(m->window);
                    }
                }
            }
            std::free(e);
        }
    }
    QStringList messages;
    QList<Activation> activations;

private:
    xcb_atom_t atome(const char* nom)
    {
        const auto demande = xcb_intern_atom(m_x, 0, uint16_t(std::strlen(nom)), nom);
        xcb_intern_atom_reply_t* reponse = xcb_intern_atom_reply(m_x, demande, nullptr);
        const xcb_atom_t a = reponse ? reponse->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reponse);
        return a;
    }
    xcb_connection_t* m_x = nullptr;
    bool m_pret = false;
    xcb_atom_t m_debut = XCB_ATOM_NONE;
    xcb_atom_t m_suite = XCB_ATOM_NONE;
    xcb_atom_t m_actif = XCB_ATOM_NONE;
    std::map<xcb_window_t, QByteArray> m_enCours;
};

} // namespace

class TestBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void appels_data();
    void appels();
    void courseEntiere();
    void ligneDeCommande_data();
    void ligneDeCommande();
    void changementsAussitot();
    void sansProgramme_data();
    void sansProgramme();
    void simultanes();
    void activation_data();
    void activation();
    void options_data();
    void options();
    void presentationTransmise();
    void ligneEchouee();
    void sansBus();
    void secondDemarrage();
    void idDeDemarrage();
    void autreLigne();
    void memeLigneParUnLien();
    void imposteurEchappe();
    void proprietaireMuet();
    void interfaceLivree();
};

void TestBus::initTestCase()
{
    // Before the first message that carries them is read, on the bus's own thread.
    qRegisterMetaType<QDBusArgument>();
    qRegisterMetaType<QDBusVariant>();
    qRegisterMetaType<QDBusMessage>();
    qDBusRegisterMetaType<QVariantMap>();
    QVERIFY(QDir().mkpath(racine()));
}

void TestBus::cleanupTestCase() { QVERIFY(QDir(racine()).removeRecursively()); }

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
    // Refused, it changes nothing: a script is told, and the shutter has not moved.
    QTest::newRow("ligne perdue : Ouvrir refusé, rien ne change")
        << QStringList{"Ouvrir"} << QStringList{} << "arret" << 0 << 0 << true;
}

void TestBus::appels()
{
    QFETCH(QStringList, methodes);
    QFETCH(QStringList, trames);
    QFETCH(QString, mouvement);
    QFETCH(int, positionMin);
    QFETCH(int, positionMax);
    QFETCH(bool, perdu);

    Banc v;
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
        sorties << hexa(pty.lire(4, 10000));
    }
    QCOMPARE(sorties, trames);
    // A closing at full height still takes the tick that ends it.
    QTRY_COMPARE_WITH_TIMEOUT(bus.propriete(QStringLiteral("Mouvement")).toString(), mouvement,
                              15000);
    const int position = bus.propriete(QStringLiteral("Position")).toInt();
    QVERIFY2(position >= positionMin && position <= positionMax,
             qPrintable(QString::number(position)));
    if (perdu) {
        // Nothing said changed, over the span in which a change would have been sent.
        QTest::qWait(1500);
        QCOMPARE(bus.propriete(QStringLiteral("Envoye")).toString(), QStringLiteral("?? ?? ?? ??"));
        for (const QVariantMap& c : ecoute.changements)
            for (const char* nom : {"Envoye", "Mouvement", "Position"})
                QVERIFY2(!c.contains(QLatin1String(nom)), nom);
    } else {
        const QString derniere = trames.constLast();
        QCOMPARE(bus.propriete(QStringLiteral("Envoye")).toString(), derniere);
        // The change of what was last shown was sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(ecoute.changements.cbegin(), ecoute.changements.cend(),
                        [&](const QVariantMap& c) {
                            return c.value(QStringLiteral("Envoye")).toString() == derniere;
                        }),
            15000);
    }
    // No box for a refused command: only the lost line's own, which the journal also holds.
    // Each frame that went, and each refused, is in the journal with where it came from.
    // The journal's writer has a thread of its own: its lines are waited for.
    QStringList attendues;
    for (const QString& t : trames)
        attendues << QStringLiteral("→ %1  volet 1 : ").arg(t);
    if (perdu)
        attendues << QStringLiteral("✗ 0D 4F 31 0A  volet 1 : ouverture — par le bus de session — "
                                    "non envoyée : port fermé");
    QString lignes;
    QVERIFY2(attendre([&] {
                 lignes = lireFichier(v.journal);
                 return std::all_of(attendues.cbegin(), attendues.cend(),
                                    [&](const QString& a) { return lignes.contains(a); }) &&
                        lignes.count(QStringLiteral(" — par le bus de session")) >= methodes.size();
             }),
             qPrintable(lignes));
    QCOMPARE(lignes.count(QStringLiteral(" — par le bus de session")), methodes.size());
}

// A whole opening as a script hears it: the position goes up with the panel, and the end of
// the course says the shutter stopped, open; the received echo is read too.
void TestBus::courseEntiere()
{
    Banc v;
    QVERIFY(v.demarrer());
    auto& bus = v.bus;
    EcouteProprietes ecoute(bus.connexion());
    QVERIFY(ecoute.pret());
    const QDBusMessage reponse = bus.appeler(kInterface, QStringLiteral("Ouvrir"));
    QVERIFY2(reponse.type() == QDBusMessage::ReplyMessage, qPrintable(reponse.errorMessage()));
    QCOMPARE(hexa(v.pty.lire(4, 10000)), kOuverture);
    v.pty.ecrire(QByteArray::fromHex("0D4F310A"));
    QTRY_COMPARE_WITH_TIMEOUT(bus.propriete(QStringLiteral("Position")).toInt(), 100, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(bus.propriete(QStringLiteral("Mouvement")).toString(),
                              QStringLiteral("arret"), 15000);
    QCOMPARE(bus.propriete(QStringLiteral("Recu")).toString(), QStringLiteral(" 0D 4F 31 0A"));

    QList<int> positions;
    QStringList mouvements;
    QTRY_VERIFY_WITH_TIMEOUT(!ecoute.changements.isEmpty() &&
                                 ecoute.changements.constLast().value(
                                     QStringLiteral("Mouvement")) == QStringLiteral("arret"),
                             15000);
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
    QTest::newRow("--arrêter, accentué") << "--arrêter" << false << kArret << 0 << ""
                                         << "";
    QTest::newRow("--etat") << "--etat" << false << "" << 0
                            << "Volet 1 : arrêt, 0 % ; COM1 : ouvert — %1, 300 Bd 8N1\n"
                            << "";
    QTest::newRow("--état, accentué")
        << "--état" << false << "" << 0 << "Volet 1 : arrêt, 0 % ; COM1 : ouvert — %1, 300 Bd 8N1\n"
        << "";
    QTest::newRow("--etat=cles : une ligne Nom=valeur par propriété")
        << "--etat=cles" << false << "" << 0
        << "Envoye=?? ?? ?? ??\nEtatLigne=ouvert\nLigne=COM1 : ouvert — %1, 300 Bd 8N1\n"
           "Mouvement=arret\nPeripherique=%1\nPosition=0\nRecu=?? ?? ?? ??\n"
        << "";
    QTest::newRow("--etat=cles, pseudo-terminal perdu : EtatLigne=perdu-sans-retour")
        << "--etat=cles" << true << "" << 0
        << "Envoye=?? ?? ?? "
           "??\nEtatLigne=perdu-sans-retour\nLigne=%2\nMouvement=arret\nPeripherique=%1\n"
           "Position=0\nRecu=?? ?? ?? ??\n"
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

    Banc v;
    QVERIFY(v.demarrer(perdu));
    const QString ligne = v.bus.propriete(QStringLiteral("Ligne")).toString();

    const Issue issue = v.lancer({mot});
    QCOMPARE(issue.code, code);
    QCOMPARE(issue.sortie, QString(sortie)
                               .replace(QStringLiteral("%1"), v.pty.chemin())
                               .replace(QStringLiteral("%2"), ligne));
    QCOMPARE(issue.erreurs, QString(erreurs).replace(QStringLiteral("%2"), ligne));
    if (!trame.isEmpty()) {
        QCOMPARE(hexa(v.pty.lire(4, 10000)), trame);
        QVERIFY(attendre([&] {
            return lireFichier(v.journal).contains(QStringLiteral("→ %1  volet 1 : ").arg(trame));
        }));
        const QString lignes = lireFichier(v.journal);
        QVERIFY2(lignes.contains(QRegularExpression(
                     QStringLiteral("→ %1  volet 1 : [^\\n]+ — par la ligne de commande\\n")
                         .arg(trame))),
                 qPrintable(lignes));
    }
    // The program that runs is still the one on the line.
    QCOMPARE(v.volet->processus.state(), QProcess::Running);
    QCOMPARE(v.bus.pidDuNom(), v.volet->processus.processId());
}

// A script hears a motion begin and end, and the line's state, when they happen, and the
// position along the way at most four times a second; the figure is printed, not held to.
void TestBus::changementsAussitot()
{
    Banc v;
    QVERIFY(v.demarrer());
    EcouteProprietes ecoute(v.bus.connexion());
    QVERIFY(ecoute.pret());
    QElapsedTimer horloge;
    horloge.start();
    const QDBusMessage reponse = v.bus.appeler(kInterface, QStringLiteral("Ouvrir"));
    QVERIFY2(reponse.type() == QDBusMessage::ReplyMessage, qPrintable(reponse.errorMessage()));
    QVERIFY(attendre([&] {
        return std::any_of(
            ecoute.changements.cbegin(), ecoute.changements.cend(), [](const QVariantMap& c) {
                return c.value(QStringLiteral("Mouvement")) == QStringLiteral("ouverture");
            });
    }));
    qInfo("de l'appel Ouvrir à son PropertiesChanged : %lld ms", horloge.elapsed());
    QCOMPARE(hexa(v.pty.lire(4, 10000)), kOuverture);
    // A blip: stopped at once, the stop heard too, with where the panel stopped.
    QVERIFY(v.bus.appeler(kInterface, QStringLiteral("Arreter")).type() ==
            QDBusMessage::ReplyMessage);
    QVERIFY(attendre([&] {
        return !ecoute.changements.isEmpty() &&
               ecoute.changements.constLast().value(QStringLiteral("Mouvement")) ==
                   QStringLiteral("arret");
    }));
    QCOMPARE(ecoute.changements.constLast().value(QStringLiteral("Position"),
                                                  v.bus.propriete(QStringLiteral("Position"))),
             v.bus.propriete(QStringLiteral("Position")));

    // The whole course: its position messages, at most four a second.
    ecoute.changements.clear();
    horloge.restart();
    QVERIFY(v.bus.appeler(kInterface, QStringLiteral("Ouvrir")).type() ==
            QDBusMessage::ReplyMessage);
    QVERIFY(attendre(
        [&] {
            return !ecoute.changements.isEmpty() &&
                   ecoute.changements.constLast().value(QStringLiteral("Mouvement")) ==
                       QStringLiteral("arret");
        },
        30000));
    const qint64 duree = horloge.elapsed();
    const auto positions =
        std::count_if(ecoute.changements.cbegin(), ecoute.changements.cend(),
                      [](const QVariantMap& c) { return c.contains(QStringLiteral("Position")); });
    qInfo("course entière : %lld ms, %lld messages de position", duree, qint64(positions));
    // One each 250 ms from the first, and the start's and the stop's own: a whole count more
    // than the span holds.
    QVERIFY2(positions <= duree / 250 + 3, qPrintable(QString::number(positions)));
    QCOMPARE(ecoute.changements.constLast().value(QStringLiteral("Position")).toInt(), 100);

    // The line lost for good (a pseudo-terminal does not come back): its state word, at once.
    v.pty.fermerMaitre();
    QVERIFY(attendre([&] {
        return std::any_of(
            ecoute.changements.cbegin(), ecoute.changements.cend(), [](const QVariantMap& c) {
                return c.value(QStringLiteral("EtatLigne")) == QStringLiteral("perdu-sans-retour");
            });
    }));
}

// A command word with no program running starts one beside it, and returns once the command
// is taken or refused: the program stays, on the line and the bus, or, refused, none is left.
// --etat starts nothing, and says so with 3.
void TestBus::sansProgramme_data()
{
    QTest::addColumn<QString>("mot");
    QTest::addColumn<QString>("com1"); // "pty", "absent" or none
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("erreurs");
    QTest::addColumn<QString>("trame");
    QTest::addColumn<bool>("affichage");

    QTest::newRow("--ouvrir : démarre volet, qui la prend")
        << "--ouvrir"
        << "pty" << 0 << "" << kOuverture << true;
    QTest::newRow("--arrêter : de même") << "--arrêter"
                                         << "pty" << 0 << "" << kArret << true;
    QTest::newRow("--fermer, port absent : 1 avec la raison, rien ne reste")
        << "--fermer"
        << "absent" << 1
        << "volet : COM1 (%1) : le périphérique n'existe pas.\n…\nPour tout examiner : volet "
           "--diagnostic\n"
        << "" << true;
    QTest::newRow("--ouvrir sans affichage : 1, la raison du programme démarré")
        << "--ouvrir"
        << "pty" << 1
        << "volet : aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : volet se lance depuis une "
           "session graphique.\n"
        << "" << false;
    QTest::newRow("--etat : aucun programme, 3")
        << "--etat"
        << "pty" << 3 << "volet : aucun programme volet ne tient %1 dans cette session.\n"
        << "" << true;
    QTest::newRow("--etat sans VOLET_COM1 : 3")
        << "--etat"
        << "" << 3 << "volet : aucun programme volet ne tourne dans cette session.\n"
        << "" << true;
}

void TestBus::sansProgramme()
{
    QFETCH(QString, mot);
    QFETCH(QString, com1);
    QFETCH(int, code);
    QFETCH(QString, erreurs);
    QFETCH(QString, trame);
    QFETCH(bool, affichage);

    Banc v;
    QVERIFY(v.bus.pret());
    const QString chemin = com1 == QLatin1String("pty")      ? v.pty.chemin()
                           : com1 == QLatin1String("absent") ? v.dossier.filePath("absent")
                                                             : QString();
    QProcessEnvironment env = v.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), chemin);
    if (!affichage) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    // The program it starts has the word's folder: a journal named relative to it counts.
    env.insert(QStringLiteral("VOLET_JOURNAL"), QFileInfo(v.journal).fileName());
    const Issue issue = lancer(&v.bus, chemin, {mot}, env, v.dossier.path());
    QCOMPARE(issue.code, code);
    QCOMPARE(issue.sortie, QString());
    // "…": the machine's own list of ports, whatever it holds.
    const QStringList attendues =
        QString(erreurs).replace(QStringLiteral("%1"), chemin).split(u'…');
    if (attendues.size() == 2)
        QVERIFY2(issue.erreurs.startsWith(attendues[0]) && issue.erreurs.endsWith(attendues[1]),
                 qPrintable(issue.erreurs));
    else
        QCOMPARE(issue.erreurs, attendues.join(QString()));
    if (trame.isEmpty()) {
        // Nothing runs: no window left behind, the name free.
        QVERIFY(!v.bus.nomPris());
        QCOMPARE(v.pty.lire(1, 100), QByteArray());
        return;
    }
    QCOMPARE(hexa(v.pty.lire(4, 10000)), trame);
    QVERIFY(v.bus.nomPris());
    const qint64 pid = v.bus.pidDuNom();
    QCOMPARE(tenants(v.pty.chemin()), QList<qint64>{pid});
    // The journal's writer has a thread of its own: its line is waited for.
    const QRegularExpression ligne(
        QStringLiteral("→ %1  volet 1 : [^\\n]+ — par la ligne de commande\\n").arg(trame));
    QVERIFY(attendre([&] { return lireFichier(v.journal).contains(ligne); }));
}

// Ten command words at once with nothing running: one program, which took every command, and
// each word's status its own.
void TestBus::simultanes()
{
    Banc v;
    QVERIFY(v.bus.pret());
    constexpr int kMots = 10;
    std::vector<std::unique_ptr<Volet>> mots;
    for (int i = 0; i < kMots; ++i)
        mots.push_back(std::make_unique<Volet>(
            &v.bus, v.pty.chemin(),
            QStringList{i % 2 ? QStringLiteral("--fermer") : QStringLiteral("--ouvrir")},
            v.environnement()));
    for (const auto& mot : mots) {
        QVERIFY(mot->processus.waitForFinished(30000));
        const QByteArray erreurs = mot->processus.readAllStandardError();
        QVERIFY2(mot->processus.exitCode() == 0, erreurs.constData());
        QCOMPARE(erreurs, QByteArray());
    }
    const QString recues = hexa(v.pty.lire(4 * kMots, 10000));
    QCOMPARE(recues.count(kOuverture), kMots / 2);
    QCOMPARE(recues.count(kFermeture), kMots / 2);
    QCOMPARE(tenants(v.pty.chemin()).size(), 1);
    QCOMPARE(tenants(v.pty.chemin()).constFirst(), v.bus.pidDuNom());
    QVERIFY(attendre([&] {
        return lireFichier(v.journal).count(QStringLiteral(" — par la ligne de commande\n")) ==
               kMots;
    }));
}

// The desktop's tools on the program's name: with no program running, the bus starts it from
// its service file, and the call is served once its line is open; with one running, it takes
// the call.
void TestBus::activation_data()
{
    QTest::addColumn<QStringList>("commande");
    QTest::addColumn<bool>("enMarche");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("trame");
    QTest::addColumn<QString>("erreurs");

    const QStringList gdbus{"gdbus",  "call",     "--session",
                            "--dest", kService,   "--object-path",
                            kChemin,  "--method", kInterface + ".Ouvrir"};
    QTest::newRow("gdbus call Ouvrir, rien ne tourne : le bus démarre volet")
        << gdbus << false << 0 << kOuverture << "";
    QTest::newRow("gapplication action Fermer, rien ne tourne")
        << QStringList{"gapplication", "action", kService, "Fermer"} << false << 0 << kFermeture
        << "";
    QTest::newRow("gapplication action Arreter, volet tourne")
        << QStringList{"gapplication", "action", kService, "Arreter"} << true << 0 << kArret << "";
    QTest::newRow("gapplication action inconnue : refusée, avec les actions qui existent")
        << QStringList{"gapplication", "action", kService, "Repeindre"} << true << 1 << ""
        << "action inconnue : « Repeindre » (Ouvrir, Fermer ou Arreter).";
}

void TestBus::activation()
{
    QFETCH(QStringList, commande);
    QFETCH(bool, enMarche);
    QFETCH(int, code);
    QFETCH(QString, trame);
    QFETCH(QString, erreurs);

    Banc v;
    QVERIFY(v.bus.pret());
    if (enMarche)
        QVERIFY(v.demarrer());
    QProcess outil;
    QProcessEnvironment env = v.environnement();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), v.bus.adresse);
    outil.setProcessEnvironment(env);
    outil.start(commande.first(), commande.mid(1));
    QVERIFY2(outil.waitForStarted(), qPrintable(commande.first() + " : " + outil.errorString()));
    QVERIFY(outil.waitForFinished(30000));
    const QString dit = QString::fromLocal8Bit(outil.readAllStandardError());
    QCOMPARE(outil.exitCode() == 0 ? 0 : 1, code);
    QVERIFY2(dit.contains(erreurs), qPrintable(dit));
    if (trame.isEmpty()) {
        QCOMPARE(v.pty.lire(1, 100), QByteArray());
        return;
    }
    QCOMPARE(hexa(v.pty.lire(4, 10000)), trame);
    QVERIFY(v.pret());
    QCOMPARE(tenants(v.pty.chemin()), QList<qint64>{v.bus.pidDuNom()});
}

// What the command line refuses, and what it still takes: two command words are refused as
// such, with 2; the test word starts the program whatever else the line holds.
void TestBus::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sortie");
    QTest::addColumn<QString>("erreurs");

    QTest::newRow("deux commandes : refusées comme telles")
        << QStringList{"--ouvrir", "--fermer"} << 2 << ""
        << "volet : deux commandes à la fois (--ouvrir et --fermer) : volet n'en prend qu'une "
           "par appel.\n";
    QTest::newRow("-h est --help, qui dit les codes et les graphies")
        << QStringList{"-h"} << 0
        << "Usage : volet [mot…]\n"
           "Commande d'un volet roulant sur le port série COM1, à 300 bauds, 8N1.\n"
        << "";
    // Only the exact words: an option this program does not know is refused, naming it.
    for (const char* inconnu : {"--bogus", "--HELP", "--help=x", "-x"})
        QTest::addRow("%s : une option inconnue, refusée avec 2", inconnu)
            << QStringList{QString::fromUtf8(inconnu)} << 2 << ""
            << QStringLiteral("volet : option inconnue : « %1 » (volet --help donne celles qui "
                              "existent).\n")
                   .arg(QString::fromUtf8(inconnu));
    QTest::newRow("un mot inconnu avec le mot d'essai : volet démarre")
        << QStringList{"--bogus", "wqx"} << -1 << ""
        << "";
}

void TestBus::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, sortie);
    QFETCH(QString, erreurs);

    Banc v;
    QVERIFY(v.bus.pret());
    if (code < 0) {
        v.volet.emplace(&v.bus, v.pty.chemin(), arguments, v.environnement());
        QVERIFY(v.pret());
        QCOMPARE(v.bus.pidDuNom(), v.volet->processus.processId());
        return;
    }
    const Issue issue = v.lancer(arguments);
    QCOMPARE(issue.code, code);
    QCOMPARE(issue.sortie.left(sortie.size()), sortie);
    QCOMPARE(issue.sortie.isEmpty(), sortie.isEmpty());
    if (!sortie.isEmpty())
        QVERIFY2(issue.sortie.endsWith(
                     "Code de retour :\n"
                     "  0   fin normale ; une commande prise ; --diagnostic : COM1 s'ouvrirait\n"
                     "  1   le port n'a pas pu être ouvert ; une commande refusée, avec la "
                     "raison ;\n      --diagnostic : COM1 ne s'ouvrirait pas\n"
                     "  2   une option inconnue, ou deux commandes à la fois\n"
                     "  3   --etat : aucun volet ne tourne dans cette session\n"),
                 qPrintable(issue.sortie));
    QCOMPARE(issue.erreurs, erreurs);
    QVERIFY(!v.bus.nomPris());
    QCOMPARE(v.pty.lire(1, 100), QByteArray());
}

// A second start hands the one that runs what the desktop gave it to come to the front, read
// before the toolkit takes it, and its test word.
void TestBus::presentationTransmise()
{
    Banc v;
    QVERIFY(v.bus.pret());
    Imposteur premier;
    ActivationEcoutee* ecoute = new ActivationEcoutee(&premier);
    QDBusConnection connexion = v.bus.connexion();
    QVERIFY(connexion.registerObject(
        kChemin, &premier, QDBusConnection::ExportAllProperties | QDBusConnection::ExportAdaptors));
    QVERIFY(connexion.registerService(kService));
    QProcessEnvironment env = v.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), QString());
    env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("lanceur-42_TIME12345"));
    env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("jeton-7"));
    Volet second(&v.bus, QString(), {QStringLiteral("wqx")}, env);
    QVERIFY(attendre([&] { return second.processus.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(second.processus.exitCode(), 0);
    QCOMPARE(ecoute->appels.size(), 1);
    const QVariantMap donnees = ecoute->appels.constFirst();
    QCOMPARE(donnees.value(QStringLiteral("desktop-startup-id")).toString(),
             QStringLiteral("lanceur-42_TIME12345"));
    QCOMPARE(donnees.value(QStringLiteral("activation-token")).toString(),
             QStringLiteral("jeton-7"));
    QCOMPARE(donnees.value(QStringLiteral("volet-mot-essai")).toBool(), true);
    connexion.unregisterService(kService);
}

// A program whose line failed gives its name back before it says so: while its report is up,
// nothing answers for it, and a new start is a first start.
void TestBus::ligneEchouee()
{
    Banc v;
    QVERIFY(v.bus.pret());
    const QString absent = v.dossier.filePath(QStringLiteral("absent"));
    QProcessEnvironment env = v.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), absent);
    Volet echoue(&v.bus, absent, {}, env);
    const QString raison = QStringLiteral("volet : erreur : COM1 (%1) : le périphérique n'existe "
                                          "pas.\n")
                               .arg(absent);
    QVERIFY2(echoue.erreurs(raison).contains(raison), qPrintable(echoue.erreurs(raison)));
    QCOMPARE(echoue.processus.state(), QProcess::Running); // its report is up
    QVERIFY(!v.bus.nomPris());
    const Issue etat = lancer(&v.bus, absent, {QStringLiteral("--etat")}, env);
    QCOMPARE(etat.code, 3);
    QCOMPARE(etat.erreurs,
             QStringLiteral("volet : aucun programme volet ne tient %1 dans cette session.\n")
                 .arg(absent));
    // A start on a line that opens is a first start, on the bus.
    QVERIFY(v.demarrer());
}

// With no session bus, the program runs as ever and says once that nothing outside can drive
// it; --etat has nothing to ask.
void TestBus::sansBus()
{
    PtyTenu pty;
    QTemporaryDir dossier(racine() + QStringLiteral("/sans-bus-XXXXXX"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dossier.filePath(QStringLiteral("aucun")));
    const QString ligne = QStringLiteral("volet : pas de bus de session : le programme ne pourra "
                                         "pas être piloté de l'extérieur (--ouvrir, --fermer, "
                                         "--arreter, --etat).\n");
    // The command word still works, in the program it starts, and returns once it is taken.
    const Issue ouvrir = lancer(nullptr, pty.chemin(), {QStringLiteral("--ouvrir")}, env);
    QCOMPARE(ouvrir.code, 0);
    QCOMPARE(ouvrir.erreurs, ligne);
    QCOMPARE(hexa(pty.lire(4, 10000)), kOuverture);
    QCOMPARE(tenants(pty.chemin()).size(), 1);

    const Issue etat = lancer(nullptr, pty.chemin(), {QStringLiteral("--etat")}, env);
    QCOMPARE(etat.code, 1);
    QCOMPARE(etat.erreurs, QStringLiteral("volet : pas de bus de session : l'état du programme ne "
                                          "peut pas être lu.\n"));
}

// Started again in the same session, as from the menu, volet brings the window of the one
// that runs to the front and ends, 0: no second line's failure. Each look at the X server
// starts xdotool, slow on a loaded machine: its bounds are wide.
void TestBus::secondDemarrage()
{
    ServeurX x;
    QVERIFY2(x.pret(), qPrintable(x.erreur()));
    Banc v;
    QVERIFY(v.bus.pret());
    const qulonglong fenetre = v.demarrerSurX(x);
    QVERIFY(fenetre != 0);
    QVERIFY(attendre([&] { return v.bus.nomPris(); }));
    x.xdotool({QStringLiteral("windowminimize"), QString::number(fenetre)});
    QVERIFY(attendre(
        [&] {
            return x
                .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("^%1$").arg(kTitre)})
                .isEmpty();
        },
        30000));

    Volet second(&v.bus, QString(), {}, x.environnement());
    QVERIFY(second.processus.waitForFinished(30000));
    QCOMPARE(second.processus.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(second.processus.readAllStandardError()), QString());
    QVERIFY(attendre(
        [&] { return x.xdotool({QStringLiteral("getactivewindow")}) == QString::number(fenetre); },
        30000));
    QCOMPARE(v.volet->processus.state(), QProcess::Running);
}

// A launcher's X startup id: a second start and a command word, which map no window,
// complete it, and the program that runs comes to the front at the time of the user's action
// that the id carries. On a server with no window manager, where the only activation request
// is the program's own.
void TestBus::idDeDemarrage()
{
    ServeurX x(false);
    QVERIFY2(x.pret(), qPrintable(x.erreur()));
    EcouteRacine racine(x.affichage());
    QVERIFY(racine.pret());
    Banc v;
    QVERIFY(v.bus.pret());
    const qulonglong fenetre = v.demarrerSurX(x);
    QVERIFY(fenetre != 0);
    QVERIFY(v.pret());

    const auto lancerAvecId = [&](const QString& id, const QStringList& arguments) {
        QProcessEnvironment avecId = x.environnement();
        avecId.insert(QStringLiteral("DESKTOP_STARTUP_ID"), id);
        return ::lancer(&v.bus, QString(), arguments, avecId);
    };
    const QString id = QStringLiteral("lanceur \"42\"_TIME4242");
    const Issue second = lancerAvecId(id, {});
    QCOMPARE(second.code, 0);
    QCOMPARE(second.erreurs, QString());
    const QString retrait = QStringLiteral("remove: ID=\"lanceur \\\"42\\\"_TIME4242\"");
    QVERIFY(attendre([&] {
        racine.lire();
        return racine.messages.count(retrait) >= 2 && !racine.activations.isEmpty();
    }));
    QCOMPARE(racine.activations.size(), 1);
    QCOMPARE(qulonglong(racine.activations.constFirst().fenetre), fenetre);
    QCOMPARE(racine.activations.constFirst().temps, quint32(4242));

    // A command word's id is its own to complete: the program that runs only gets the command.
    racine.messages.clear();
    const Issue arret = lancerAvecId(QStringLiteral("mot-7_TIME99"), {QStringLiteral("--arreter")});
    QVERIFY2(arret.code == 0, qPrintable(arret.erreurs));
    QCOMPARE(hexa(v.pty.lire(4, 10000)), kArret);
    QVERIFY(attendre([&] {
        racine.lire();
        return !racine.messages.isEmpty();
    }));
    QCOMPARE(racine.messages, QStringList{QStringLiteral("remove: ID=\"mot-7_TIME99\"")});
    QCOMPARE(racine.activations.size(), 1);
}

// On another line (another VOLET_COM1), a second program is not the same one: it runs beside
// the first, on its own line, and says that it cannot be driven from outside.
void TestBus::autreLigne()
{
    Banc v;
    QVERIFY(v.demarrer());
    PtyTenu seconde;
    const Issue second = lancer(&v.bus, seconde.chemin(), {QStringLiteral("--fermer")});
    QCOMPARE(second.code, 0);
    QCOMPARE(second.erreurs, QStringLiteral("volet : le volet de cette session tient %1 et se "
                                            "pilote de l'extérieur ; celui-ci, sur %2, ne le "
                                            "peut pas.\n")
                                 .arg(v.pty.chemin(), seconde.chemin()));
    // Its own command went down its own line, not the first's, and it runs on.
    QCOMPARE(hexa(seconde.lire(4, 10000)), kFermeture);
    QCOMPARE(v.pty.lire(1, 300), QByteArray());
    QCOMPARE(tenants(seconde.chemin()).size(), 1);
    QCOMPARE(v.bus.propriete(QStringLiteral("Peripherique")).toString(), v.pty.chemin());
}

// The same line named through a link: the program that runs holds it, and the command goes
// to it over the bus, not to a second program that would find the line taken.
void TestBus::memeLigneParUnLien()
{
    Banc v;
    QVERIFY(v.demarrer());
    const QString lien = v.dossier.filePath(QStringLiteral("com1"));
    QVERIFY(QFile::link(v.pty.chemin(), lien));
    const Issue second = lancer(&v.bus, lien, {QStringLiteral("--fermer")}, v.environnement());
    QCOMPARE(second.code, 0);
    QCOMPARE(second.erreurs, QString());
    QCOMPARE(hexa(v.pty.lire(4, 10000)), kFermeture);
    QCOMPARE(tenants(v.pty.chemin()), QList<qint64>{v.bus.pidDuNom()});
}

// What the owner of the name says goes to the terminal as any name does: escaped.
void TestBus::imposteurEchappe()
{
    Banc v;
    QVERIFY(v.bus.pret());
    Imposteur imposteur;
    QDBusConnection connexion = v.bus.connexion();
    QVERIFY(connexion.registerObject(kChemin, &imposteur, QDBusConnection::ExportAllProperties));
    QVERIFY(connexion.registerService(kService));
    Volet etat(&v.bus, QString(), {QStringLiteral("--etat")});
    QVERIFY(attendre([&] { return etat.processus.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(etat.processus.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(etat.processus.readAllStandardOutput()),
             QStringLiteral("Volet 1 : arret\\x1B[2J, 7 % ; COM1 : ouvert \\u202E\\x07\n"));
    PtyTenu pty;
    const Issue autre = lancer(&v.bus, pty.chemin(), {QStringLiteral("--fermer")});
    const QString ligne = QStringLiteral("volet : le volet de cette session tient "
                                         "/dev/\\x1B]0;titre\\x07 et se pilote de l'extérieur ; "
                                         "celui-ci, sur %1, ne le peut pas.\n")
                              .arg(pty.chemin());
    QCOMPARE(autre.erreurs, ligne);
    QCOMPARE(autre.code, 0);
    connexion.unregisterService(kService);
}

// The bus's name held by a program that has no such object: what the bus answers is said in
// French, not in its own English words.
void TestBus::proprietaireMuet()
{
    Banc v;
    QVERIFY(v.bus.pret());
    QDBusConnection connexion = v.bus.connexion();
    QVERIFY(connexion.registerService(kService));
    const auto rendre = qScopeGuard([&] { connexion.unregisterService(kService); });
    Volet etat(&v.bus, QString(), {QStringLiteral("--etat")});
    QVERIFY(attendre([&] { return etat.processus.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(etat.processus.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(etat.processus.readAllStandardError()),
             QStringLiteral("volet : le programme qui tourne ne répond pas : erreur du bus "
                            "org.freedesktop.DBus.Error.UnknownObject.\n"));
}

// The interface the package ships, with its French texts, is what the object says of itself,
// annotations included, and its properties are the ones the object has, with their types.
void TestBus::interfaceLivree()
{
    const QString livree = lireFichier(QFileInfo(executable()).absolutePath() +
                                       QStringLiteral("/dbus-1/interfaces/%1.xml").arg(kInterface));
    QStringList nonAnnotees;
    const QStringList attendus = membres(livree, &nonAnnotees);
    QVERIFY2(attendus.size() == 10, qPrintable(attendus.join(QLatin1Char('\n'))));
    QCOMPARE(nonAnnotees, QStringList());
    Banc v;
    QVERIFY(v.demarrer());
    const QDBusMessage introspection = v.bus.appeler(
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QCOMPARE(membres(introspection.arguments().value(0).toString(), &nonAnnotees), attendus);
    QCOMPARE(nonAnnotees, QStringList());

    const QDBusMessage toutes = v.bus.appeler(QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("GetAll"), {kInterface});
    const QVariantMap valeurs = qdbus_cast<QVariantMap>(toutes.arguments().value(0));
    QStringList lues;
    for (auto it = valeurs.cbegin(); it != valeurs.cend(); ++it)
        lues << QStringLiteral("propriété %1 %2 read")
                    .arg(it.key(), it.value().typeId() == QMetaType::Int ? QStringLiteral("i")
                                                                         : QStringLiteral("s"));
    lues.sort();
    QCOMPARE(lues, attendus.filter(QStringLiteral("propriété ")));
}

QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
