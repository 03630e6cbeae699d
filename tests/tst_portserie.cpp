// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Outils.h"
#include "Pty.h"
#include "serial/PortSerieQt.h"

#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace volet;

namespace {

QByteArray tousLesOctets()
{
    QByteArray octets(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        octets[i] = char(i);
    return octets;
}

} // namespace

class TestPortSerie : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reglagesDeLaLigne();
    void octetsIntactsDansLesDeuxSens();
    void trameLivreeAvantFermeture_data();
    void trameLivreeAvantFermeture();
    void echecsAOuverture_data();
    void echecsAOuverture();
    void detenuParUnAutre();
    void fermerDeuxFois();
    void extremiteFermee();
};

void TestPortSerie::reglagesDeLaLigne()
{
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    QVERIFY(port.portOpen());

    const termios t = pty.reglages();
    QCOMPARE(cfgetospeed(&t), speed_t(B300));
    QCOMPARE(cfgetispeed(&t), speed_t(B300));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK),
             tcflag_t(0));
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

void TestPortSerie::octetsIntactsDansLesDeuxSens()
{
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    const QByteArray octets = tousLesOctets();

    port.output(octets);
    QByteArray recu; // QSerialPort writes from the event loop
    QTRY_VERIFY_WITH_TIMEOUT((recu += pty.lire(256 - recu.size(), 10), recu.size() == 256), 5000);
    QCOMPARE(recu, octets);

    QSignalSpy arrivee(&port, &PortSerie::donneesRecues);
    pty.ecrire(octets);
    QByteArray lu;
    QTRY_VERIFY_WITH_TIMEOUT((lu += port.input(), lu.size() == 256), 5000);
    QCOMPARE(lu, octets);
    QVERIFY(arrivee.count() > 0);
    QCOMPARE(port.inBufferCount(), qint16(0));
}

void TestPortSerie::trameLivreeAvantFermeture_data()
{
    QTest::addColumn<int>("trames");
    QTest::newRow("une trame") << 1;
    QTest::newRow("cent trames d'affilée") << 100;
}

void TestPortSerie::trameLivreeAvantFermeture()
{
    QFETCH(int, trames);
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    const QByteArray trame("\x0D\x46\x31\x0A");
    for (int i = 0; i < trames; ++i)
        port.output(trame);
    port.setPortOpen(false); // at once, with no event loop between
    QVERIFY(!port.portOpen());
    QCOMPARE(pty.lire(4 * trames), trame.repeated(trames));
}

void TestPortSerie::echecsAOuverture_data()
{
    QTest::addColumn<QString>("peripherique");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("motDuMessage");
    QTest::newRow("périphérique absent") << "/dev/volet-absent"
                                         << "300,N,8,1"
                                         << "n'existe pas";
    QTest::newRow("pas un terminal") << "/dev/null"
                                     << "300,N,8,1"
                                     << "pas un port série";
    QTest::newRow("Settings mal formé") << ""
                                        << "300,N,9,1"
                                        << "bits de données";
}

void TestPortSerie::echecsAOuverture()
{
    QFETCH(QString, peripherique);
    QFETCH(QString, settings);
    QFETCH(QString, motDuMessage);
    Pty pty;
    PortSerieQt port(environnementVers(peripherique.isEmpty() ? pty.chemin() : peripherique));
    port.setCommPort(1);
    std::optional<QString> erreur = port.setSettings(settings);
    if (!erreur)
        erreur = port.setPortOpen(true);
    QVERIFY(erreur.has_value());
    QVERIFY2(erreur->startsWith(QStringLiteral("COM1 (")), qPrintable(*erreur));
    QVERIFY2(erreur->contains(motDuMessage), qPrintable(*erreur));
    QVERIFY(!port.portOpen());
}

void TestPortSerie::detenuParUnAutre()
{
    Pty pty;
    PortSerieQt premier(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(premier), std::nullopt);

    // A second program of ours on the same device.
    PortSerieQt second(environnementVers(pty.chemin()));
    auto erreur = ouvrirCommeAuChargement(second);
    QVERIFY(erreur.has_value());
    QVERIFY2(erreur->contains(QStringLiteral("déjà utilisé")), qPrintable(*erreur));
    QVERIFY(premier.portOpen());

    // Released on close, then a program that locks the descriptor holds it.
    premier.setPortOpen(false);
    const int fd = ::open(pty.chemin().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    erreur = ouvrirCommeAuChargement(second);
    QVERIFY(erreur.has_value());
    QVERIFY2(erreur->contains(QStringLiteral("déjà utilisé")), qPrintable(*erreur));
    ::close(fd);
    QCOMPARE(ouvrirCommeAuChargement(second), std::nullopt);
}

void TestPortSerie::fermerDeuxFois()
{
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(port.setPortOpen(false), std::nullopt); // never opened
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    QCOMPARE(port.setPortOpen(false), std::nullopt);
    QCOMPARE(port.setPortOpen(false), std::nullopt);
    QVERIFY(!port.portOpen());
    QCOMPARE(port.input(), QByteArray());
    port.output(QByteArrayLiteral("x"));                   // ignored, not an error
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt); // and it opens again
}

void TestPortSerie::extremiteFermee()
{
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    QSignalSpy perte(&port, &PortSerie::portPerdu);

    pty.fermerMaitre();
    QVERIFY(perte.wait(5000));
    QVERIFY(!port.portOpen());
    // The storm a vanished device makes would show here as more events, or a loop that
    // never gives the event loop back.
    QTest::qWait(200);
    QCOMPARE(perte.count(), 1);
    const QString message = perte.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("COM1 (") + pty.chemin()), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("disparu")));
    port.output(QByteArrayLiteral("\x0D\x4F\x31\x0A")); // nothing happens
    QCOMPARE(port.setPortOpen(false), std::nullopt);
    QCOMPARE(perte.count(), 1);
}

QTEST_GUILESS_MAIN(TestPortSerie)
#include "tst_portserie.moc"
