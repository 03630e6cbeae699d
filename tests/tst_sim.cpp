// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Outils.h"
#include "Pty.h"
#include "Simulateur.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace volet;

// volet-sim on its own, reached through its link as volet would reach it.
class TestSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void trames_data();
    void trames();
    void refus_data();
    void refus();
    // Qt Test runs the slots in the order they are declared. This one ends the simulator that
    // initTestCase() started, so a test that needs m_sim or m_port must be declared above it;
    // those below start a volet-sim of their own.
    void finPropre();
    void surUnPort();
    void portRefuse_data();
    void portRefuse();

private:
    // Both are shared by the tests from initTestCase() on. The port is opened through the
    // simulator's link, so the simulator is created first and destroyed last.
    std::unique_ptr<Simulateur> m_sim;
    std::unique_ptr<PortTermios> m_port;
};

void TestSim::initTestCase()
{
    m_sim = std::make_unique<Simulateur>();
    QVERIFY2(m_sim->chemin.startsWith(QStringLiteral("/dev/pts/")), qPrintable(m_sim->chemin));
    QVERIFY(m_sim->pret());
    m_port = std::make_unique<PortTermios>(environnementVers(m_sim->lien));
    QCOMPARE(ouvrirCommeAuChargement(*m_port), QString());
}

void TestSim::cleanupTestCase()
{
    // After finPropre() the port is already null, and resetting it again does nothing.
    m_port.reset();
    m_sim.reset();
}

void TestSim::trames_data()
{
    QTest::addColumn<QByteArray>("trame");
    QTest::addColumn<QString>("ligne");
    // A frame is four bytes: 0D, the command's ASCII letter (4F is "O"), the shutter's digit (31
    // is "1"), then 0A.
    QTest::newRow("ouverture") << QByteArray("\x0D\x4F\x31\x0A") << "volet 1 : ouverture";
    QTest::newRow("fermeture") << QByteArray("\x0D\x46\x31\x0A") << "volet 1 : fermeture";
    QTest::newRow("arrêt") << QByteArray("\x0D\x53\x31\x0A") << "volet 1 : arrêt";
    QTest::newRow("commande inconnue")
        << QByteArray("\x0D\x58\x31\x0A") << "trame inconnue : 0D 58 31 0A";
    QTest::newRow("volet 2") << QByteArray("\x0D\x4F\x32\x0A") << "trame inconnue : 0D 4F 32 0A";
    // The length is given because the first byte is zero: without it, QByteArray would stop there
    // and the frame would be empty.
    QTest::newRow("sans fin de trame") << QByteArray("\x00\xFF", 2) << "trame inconnue : 00 FF";
}

void TestSim::trames()
{
    QFETCH(QByteArray, trame);
    QFETCH(QString, ligne);
    m_port->output(trame);
    QByteArray echo;
    // The condition has a side effect: each evaluation appends what has arrived, so an echo that
    // comes in pieces adds up. With ">=", surplus bytes end the wait too, and the comparison below
    // then fails on them. Unknown frames must be echoed like the others.
    QTRY_VERIFY_WITH_TIMEOUT((echo += m_port->input(), echo.size() >= trame.size()), 5000);
    QCOMPARE(echo, trame);
    QCOMPARE(m_sim->lireLigne(), ligne);
}

// What the command line asks that volet-sim will not do: said on standard error, status 2,
// and whatever stands at the link's place is left as it was. "@" stands for a folder of
// the test's.
void TestSim::refus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("erreur");
    const QString usage =
        QStringLiteral("volet-sim : usage : volet-sim [LIEN] ou volet-sim --port PÉRIPHÉRIQUE\n"
                       "  LIEN : chemin d'un lien symbolique vers le port à ouvrir\n"
                       "  PÉRIPHÉRIQUE : le port série où jouer l'automate (/dev/ttyUSB1)\n");
    QTest::newRow("deux liens") << QStringList{"@/a", "@/b"} << usage;
    QTest::newRow("une option inconnue") << QStringList{"-x"} << usage;
    QTest::newRow("un fichier à la place du lien")
        << QStringList{"@/fichier"}
        << "volet-sim : @/fichier existe et n'est pas un lien : rien n'est remplacé\n";
    QTest::newRow("un dossier qui n'existe pas")
        << QStringList{"@/absent/com1"}
        << "volet-sim : impossible de créer le lien @/absent/com1\n";
}

void TestSim::refus()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, erreur);
    QTemporaryDir dossier;
    QFile fichier(dossier.filePath(QStringLiteral("fichier")));
    QVERIFY(fichier.open(QIODevice::WriteOnly) && fichier.write("gardé") > 0);
    // Closing flushes the content to disk before volet-sim looks at it, and lets the same object
    // be reopened for reading at the end.
    fichier.close();
    // With a folder /tmp/x, "@/absent/com1" becomes "/tmp/x/absent/com1"; the expected message
    // gets the same replacement below.
    for (QString& a : arguments)
        a.replace(QLatin1Char('@'), dossier.path());
    QProcess sim;
    sim.start(qEnvironmentVariable("VOLET_SIM"), arguments);
    QVERIFY(sim.waitForFinished(5000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()),
             QString(erreur).replace(QLatin1Char('@'), dossier.path()));
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    // QDir::System makes the list include dangling links, so a link left behind by a refused start
    // would show up beside the file.
    QCOMPARE(QDir(dossier.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"fichier"});
    QVERIFY(fichier.open(QIODevice::ReadOnly));
    QCOMPARE(fichier.readAll(), QByteArray("gardé"));
}

void TestSim::finPropre()
{
    m_port.reset();
    QProcess& sim = m_sim->processus;
    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    // A process killed by SIGTERM's default action would count as crashed: a normal exit with 0
    // shows that volet-sim handles the signal and ends by itself.
    QCOMPARE(sim.exitCode(), 0);
    // Both checks are needed: exists() follows links and is false for a dangling one, which only
    // isSymLink() would notice.
    QVERIFY(!QFileInfo(m_sim->lien).isSymLink());
    QVERIFY(!QFileInfo::exists(m_sim->lien));
}

// On a serial device that exists, as at the far end of a null-modem cable: it takes the
// line's settings, answers each frame, and says so when the line goes.
void TestSim::surUnPort()
{
    Pty pty;
    QProcess sim;
    sim.start(qEnvironmentVariable("VOLET_SIM"), {QStringLiteral("--port"), pty.chemin()});
    QVERIFY(sim.waitForReadyRead(5000));
    QCOMPARE(QString::fromLocal8Bit(sim.readLine()).trimmed(), pty.chemin());
    // Read only after the port's name was printed: volet-sim must have set the line by the time it
    // announces it.
    const termios t = pty.reglages();
    QCOMPARE(cfgetospeed(&t), speed_t(B300));
    // The mask keeps data size, parity and stop bits; CS8 alone means eight data bits, no parity
    // and one stop bit.
    QCOMPARE(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

    pty.ecrire(QByteArrayLiteral("\x0D\x46\x31\x0A"));
    QCOMPARE(pty.lire(4), QByteArrayLiteral("\x0D\x46\x31\x0A"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
    QCOMPARE(QString::fromLocal8Bit(sim.readLine()).trimmed(),
             QStringLiteral("volet 1 : fermeture"));

    // A second one on the same line would answer in its place: it is refused.
    QProcess second;
    second.start(qEnvironmentVariable("VOLET_SIM"), {QStringLiteral("--port"), pty.chemin()},
                 QIODevice::ReadOnly);
    QVERIFY(second.waitForFinished(5000));
    QCOMPARE(second.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()),
             QStringLiteral("volet-sim : %1 : le port est déjà utilisé par un autre programme\n")
                 .arg(pty.chemin()));

    pty.fermerMaitre();
    QVERIFY(sim.waitForFinished(5000));
    // Losing the line while running gives status 1, whereas a refused start gives 2.
    QCOMPARE(sim.exitCode(), 1);
    const QString erreurs = QString::fromLocal8Bit(sim.readAllStandardError());
    // Only the beginning is compared, since the reason in parentheses is left open.
    QVERIFY2(erreurs.startsWith(QStringLiteral("volet-sim : %1 : le port a disparu ou ne répond "
                                               "plus (")
                                    .arg(pty.chemin())),
             qPrintable(erreurs));
}

void TestSim::portRefuse_data()
{
    QTest::addColumn<QString>("peripherique");
    QTest::addColumn<QString>("erreur");
    // The reason's wording is taken from the C library, not written out here.
    QTest::newRow("absent") << "/dev/absent-volet"
                            << "/dev/absent-volet : " +
                                   QString::fromLocal8Bit(std::strerror(ENOENT));
    // It exists and can be opened, but it is not a terminal.
    QTest::newRow("pas un port série") << "/dev/null"
                                       << "/dev/null : ce n'est pas un port série";
    QTest::newRow("sans nom") << ""
                              << "usage : volet-sim [LIEN] ou volet-sim --port PÉRIPHÉRIQUE";
}

void TestSim::portRefuse()
{
    QFETCH(QString, peripherique);
    QFETCH(QString, erreur);
    QProcess sim;
    sim.start(qEnvironmentVariable("VOLET_SIM"), {QStringLiteral("--port"), peripherique},
              QIODevice::ReadOnly);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    // Only the first line is compared, because the usage message goes on with the description of
    // its arguments.
    QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("volet-sim : ") + erreur);
}

// No display is needed: a QCoreApplication is enough for QProcess and the timed waits.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
