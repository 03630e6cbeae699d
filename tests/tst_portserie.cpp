// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Outils.h"
#include "Pty.h"
#include "serial/PortSerieQt.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    void ligneQuiNePrendRien();
    void tamponDeReception();
    void verrouSurLePeripheriqueReel();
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

// The far end reads nothing: writes fill the line, then the transmit buffer, then are
// refused, once said; closing gives up on what is left, says how much, and loses nothing
// else: the far end then finds every byte that was taken.
void TestPortSerie::ligneQuiNePrendRien()
{
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    QSignalSpy refus(&port, &PortSerie::emissionRefusee);
    const QByteArray trame("\x0D\x46\x31\x0A");
    qint64 pris = 0;
    for (int i = 0; i < 100000 && refus.isEmpty(); ++i) {
        port.output(trame);
        if (refus.isEmpty())
            pris += trame.size();
        QCoreApplication::processEvents();
    }
    QCOMPARE(refus.count(), 1);
    QVERIFY2(refus.at(0).at(0).toString().contains(QStringLiteral("ne prend plus")),
             qPrintable(refus.at(0).at(0).toString()));
    QVERIFY(port.octetsEnAttenteDEmission() <= PortSerieQt::kTamponEmission);
    port.output(trame);
    port.output(trame);
    QCOMPARE(refus.count(), 1); // said once, not at every press

    QElapsedTimer horloge;
    horloge.start();
    const std::optional<QString> reste = port.setPortOpen(false);
    qInfo("fermeture sur une ligne bloquée : %lld ms", horloge.elapsed());
    QVERIFY(!port.portOpen());
    QVERIFY(reste.has_value());
    static const QRegularExpression kNombre(QStringLiteral("(\\d+) octets n'ont pas pu"));
    const auto trouve = kNombre.match(*reste);
    QVERIFY2(trouve.hasMatch(), qPrintable(*reste));
    const qint64 perdus = trouve.captured(1).toLongLong();
    QVERIFY(perdus > 0 && perdus <= PortSerieQt::kTamponEmission);
    QCOMPARE(pty.lire(pris).size() + perdus, pris);
}

// Bytes that nobody reads fill the receive buffer and no more: the rest waits in the
// driver, the oldest unread bytes stay, and reading lets the rest come, in order.
void TestPortSerie::tamponDeReception()
{
    Pty pty;
    PortSerieQt port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    QByteArray flot(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < flot.size(); ++i)
        flot[i] = char(i * 7 + i / 256);
    qsizetype envoye = 0;
    for (int tour = 0; tour < 50; ++tour) {
        const ssize_t n =
            ::write(pty.maitre(), flot.constData() + envoye, size_t(flot.size() - envoye));
        if (n > 0)
            envoye += n;
        QTest::qWait(10);
    }
    QVERIFY(envoye < flot.size()); // the line stopped taking them
    QVERIFY(port.inBufferCount() > 0);
    QVERIFY(port.inBufferCount() <= PortSerieQt::kTamponReception);

    QByteArray lu;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 lu += port.input();
                                 const ssize_t n = ::write(pty.maitre(), flot.constData() + envoye,
                                                           size_t(flot.size() - envoye));
                                 if (n > 0)
                                     envoye += n;
                                 return lu.size() == flot.size();
                             }()),
                             10000);
    QCOMPARE(lu, flot);
}

// Opened through a link, the port is locked under the device's own name, so a program that
// opens the device by that name sees it taken.
void TestPortSerie::verrouSurLePeripheriqueReel()
{
    Pty pty;
    QTemporaryDir dossier;
    const QString lien = dossier.filePath(QStringLiteral("com1"));
    QVERIFY(QFile::link(pty.chemin(), lien));
    PortSerieQt port(environnementVers(lien));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    QCOMPARE(port.peripheriqueReel(), pty.chemin());

    QSerialPort autre(pty.chemin()); // uses the lock file only
    QVERIFY(!autre.open(QIODevice::ReadWrite));
    QCOMPARE(autre.error(), QSerialPort::PermissionError);

    port.setPortOpen(false);
    QVERIFY(autre.open(QIODevice::ReadWrite));
    autre.close();
    // The messages keep the name the user gave, with the device beside it.
    PortSerieQt second(environnementVers(lien));
    QCOMPARE(ouvrirCommeAuChargement(port), std::nullopt);
    const auto erreur = ouvrirCommeAuChargement(second);
    QVERIFY(erreur.has_value());
    QVERIFY2(erreur->startsWith(QStringLiteral("COM1 (%1 → %2) : ").arg(lien, pty.chemin())),
             qPrintable(*erreur));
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
