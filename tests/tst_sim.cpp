// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Outils.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace volet;

// volet-sim on its own, reached through its link as volet would reach it.
class TestSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void trames_data();
    void trames();
    void finPropre();

private:
    QString lireLigne(int delaiMs = 5000);

    QTemporaryDir m_dossier;
    QString m_lien;
    QProcess m_sim;
    std::unique_ptr<PortSerieQt> m_port;
};

QString TestSim::lireLigne(int delaiMs)
{
    QDeadlineTimer limite(delaiMs);
    while (!m_sim.canReadLine() && !limite.hasExpired())
        m_sim.waitForReadyRead(int(std::max<qint64>(1, limite.remainingTime())));
    return QString::fromLocal8Bit(m_sim.readLine()).trimmed();
}

void TestSim::initTestCase()
{
    m_lien = m_dossier.filePath(QStringLiteral("com1"));
    m_sim.start(QString::fromLocal8Bit(qgetenv("VOLET_SIM")), {m_lien});
    QVERIFY(m_sim.waitForStarted());
    const QString chemin = lireLigne();
    QVERIFY2(chemin.startsWith(QStringLiteral("/dev/pts/")), qPrintable(chemin));
    QCOMPARE(QFileInfo(m_lien).symLinkTarget(), chemin);

    m_port = std::make_unique<PortSerieQt>(environnementVers(m_lien));
    QCOMPARE(ouvrirCommeAuChargement(*m_port), std::nullopt);
}

void TestSim::cleanupTestCase()
{
    m_port.reset();
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.kill();
        m_sim.waitForFinished();
    }
}

void TestSim::trames_data()
{
    QTest::addColumn<QByteArray>("trame");
    QTest::addColumn<QString>("ligne");
    QTest::newRow("ouverture") << QByteArray("\x0D\x4F\x31\x0A") << "volet 1 : ouverture";
    QTest::newRow("fermeture") << QByteArray("\x0D\x46\x31\x0A") << "volet 1 : fermeture";
    QTest::newRow("arrêt") << QByteArray("\x0D\x53\x31\x0A") << "volet 1 : arrêt";
    QTest::newRow("commande inconnue")
        << QByteArray("\x0D\x58\x31\x0A") << "trame inconnue : 0D 58 31 0A";
    QTest::newRow("volet 2") << QByteArray("\x0D\x4F\x32\x0A") << "trame inconnue : 0D 4F 32 0A";
    QTest::newRow("sans fin de trame") << QByteArray("\x00\xFF", 2) << "trame inconnue : 00 FF";
}

void TestSim::trames()
{
    QFETCH(QByteArray, trame);
    QFETCH(QString, ligne);
    m_port->output(trame);
    QByteArray echo;
    QTRY_VERIFY_WITH_TIMEOUT((echo += m_port->input(), echo.size() >= trame.size()), 5000);
    QCOMPARE(echo, trame);
    QCOMPARE(lireLigne(), ligne);
}

void TestSim::finPropre()
{
    m_port.reset();
    QCOMPARE(::kill(pid_t(m_sim.processId()), SIGTERM), 0);
    QVERIFY(m_sim.waitForFinished(5000));
    QCOMPARE(m_sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim.exitCode(), 0);
    QVERIFY(!QFileInfo(m_lien).isSymLink());
    QVERIFY(!QFileInfo::exists(m_lien));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
