// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Attente.h"
#include "Outils.h"
#include "Pty.h"
#include "serial/NomsStables.h"
#include "serial/PortTermios.h"
#include "serial/PriseLigne.h"
#include "serial/VeilleRetour.h"
#include "serial/VerrouLigne.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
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

// A program that stays alive while the test needs a live PID that is not its own.
struct Detenteur {
    QProcess processus;
    Detenteur() { processus.start(QStringLiteral("sleep"), {QStringLiteral("60")}); }
    ~Detenteur()
    {
        processus.kill();
        processus.waitForFinished(3000);
    }
    qint64 pid() { return processus.waitForStarted() ? processus.processId() : 0; }
};

// The line at 9600 baud, another program's speed, which a hold must leave as it is.
bool aNeufMilleSixCents(const Pty& pty)
{
    termios t = pty.reglages();
    ::cfsetospeed(&t, B9600);
    ::cfsetispeed(&t, B9600);
    return ::tcsetattr(pty.maitre(), TCSANOW, &t) == 0;
}

// A PID that was alive a moment ago and is no more.
qint64 pidMort()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The device's lock in the system's lock folder, removed whatever the test left there.
struct VerrouDe {
    QByteArray chemin;
    explicit VerrouDe(const QString& peripherique)
        : chemin(cheminVerrou(QFile::encodeName(peripherique)))
    {
        enlever();
    }
    ~VerrouDe() { enlever(); }
    void enlever() const
    {
        if (::unlink(chemin.constData()) != 0)
            ::rmdir(chemin.constData());
    }
    void ecrire(const QByteArray& contenu) const
    {
        QFile f(QFile::decodeName(chemin));
        if (!f.open(QIODevice::WriteOnly) || f.write(contenu) != contenu.size())
            qFatal("écriture du verrou");
    }
};

// Another program in a child, named `nom` in /proc, that tries to take the line by its own
// rule: `prendre` runs in the child and says whether it took the line, which it then holds
// until the object goes.
struct Autre {
    pid_t pid = -1;
    bool pris = false;
    Autre(const char* nom, const std::function<bool()>& prendre)
    {
        int tube[2];
        if (::pipe(tube) != 0)
            qFatal("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, nom);
            const bool ok = prendre();
            [[maybe_unused]] const auto n = ::write(tube[1], ok ? "1" : "0", 1);
            if (ok)
                ::pause();
            ::_exit(0);
        }
        ::close(tube[1]);
        char reponse = 0;
        pris = ::read(tube[0], &reponse, 1) == 1 && reponse == '1';
        ::close(tube[0]);
    }
    ~Autre()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// The lock minicom reads and writes for the name it is given: below /dev, the rest of the
// path with "_" for "/"; elsewhere, its last component.
QByteArray verrouDeMinicom(const QString& nomDonne)
{
    QByteArray nom = QFile::encodeName(nomDonne);
    nom =
        nom.startsWith("/dev/") ? nom.mid(5).replace('/', '_') : nom.mid(nom.lastIndexOf('/') + 1);
    return "/run/lock/LCK.." + nom;
}

// minicom's way with the name it is given: a lock of that name whose PID lives keeps it
// out; otherwise it writes its own, the PID in ten characters, and opens.
struct CommeMinicom : Autre {
    QByteArray verrou;
    explicit CommeMinicom(const QString& nomDonne)
        : Autre("minicom",
                [nomDonne] {
                    const QByteArray nom = QFile::encodeName(nomDonne);
                    const QByteArray v = verrouDeMinicom(nomDonne);
                    if (FILE* f = std::fopen(v.constData(), "r")) {
                        int autre = 0;
                        const bool lu = std::fscanf(f, "%d", &autre) == 1;
                        std::fclose(f);
                        if (lu && autre > 0 && (::kill(autre, 0) == 0 || errno == EPERM))
                            return false;
                    }
                    FILE* f = std::fopen(v.constData(), "w");
                    if (!f)
                        return false;
                    std::fprintf(f, "%10d\n", int(::getpid()));
                    std::fclose(f);
                    return ::open(nom.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
                })
        , verrou(verrouDeMinicom(nomDonne))
    {
    }
    ~CommeMinicom()
    {
        if (pris)
            ::unlink(verrou.constData());
    }
};

// picocom's way, as Debian builds it: no lock file, flock() on the device.
struct CommePicocom : Autre {
    explicit CommePicocom(const QString& peripherique)
        : Autre("picocom", [peripherique] {
            const int fd =
                ::open(QFile::encodeName(peripherique).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        })
    {
    }
};

QByteArray verrouHdb(qint64 pid) { return QByteArray::number(pid).rightJustified(10, ' ') + '\n'; }

// The locks of the system's lock folder that hold this process's PID, in the order of their
// names: those its ports hold.
QList<QByteArray> nosVerrous()
{
    QList<QByteArray> nos;
    const QDir dossier(QStringLiteral("/run/lock"));
    // Regular files only: a pipe there would hold the open.
    const QStringList noms =
        dossier.entryList({QStringLiteral("LCK..*")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& nom : noms) {
        QFile f(dossier.filePath(nom));
        if (f.open(QIODevice::ReadOnly) && f.read(64) == verrouHdb(::getpid()))
            nos.append(QFile::encodeName(f.fileName()));
    }
    return nos;
}

// A session of its own in a child, with the pseudo-terminal as its controlling terminal,
// as a shell in a terminal window has it.
struct Session {
    pid_t pid = -1;
    explicit Session(const QString& terminal)
    {
        int tube[2];
        if (::pipe(tube) != 0)
            qFatal("pipe");
        const QByteArray nom = QFile::encodeName(terminal);
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int fd = ::open(nom.constData(), O_RDWR);
            const bool pret = fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0;
            [[maybe_unused]] const auto n = ::write(tube[1], pret ? "1" : "0", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(tube[1]);
        char reponse = 0;
        if (::read(tube[0], &reponse, 1) != 1 || reponse != '1')
            pid = -1;
        ::close(tube[0]);
    }
    ~Session()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

class TestPortSerie : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reglagesDeLaLigne();
    void octetsIntactsDansLesDeuxSens();
    void trameLivreeAvantFermeture_data();
    void trameLivreeAvantFermeture();
    void ligneQuiNePrendRien();
    void tamponDEmissionAuPlusJuste_data();
    void tamponDEmissionAuPlusJuste();
    void tamponDeReception();
    void verrouSurLePeripheriqueReel();
    void echecsAOuverture_data();
    void echecsAOuverture();
    void detenuParUnAutre();
    void ligneDUnAutreIntouchee_data();
    void ligneDUnAutreIntouchee();
    void verrouRepris_data();
    void verrouRepris();
    void liensDuMemeNom_data();
    void liensDuMemeNom();
    void fermerDeuxFois();
    void extremiteFermee();
    void verrous_data();
    void verrous();
    void retraitSansTrou_data();
    void retraitSansTrou();
    void ouvertPendantLaPrise();
    void priseAvantLaFenetre_data();
    void priseAvantLaFenetre();
    void sansFilsPossible();
    void exclusifSansPersonne();
    void detenteurSurUnLongChemin();
    void reglagesRendusALaFermeture();
    void verrouDuLienDuMilieu();
    void terminalDUneSession();
    void consoleChoisieOuDemandee_data();
    void consoleChoisieOuDemandee();
    void nomsEnOctets_data();
    void nomsEnOctets();
    void retourDetenuPuisLibere();
    void pseudoTerminalNeRevientPas();
    void retourSousUnAutreNom_data();
    void retourSousUnAutreNom();
    void retourAvantLesNomsDUdev();
    void portsDuNoyauEtNomsStables();
    void veilleDuRetour();
};

void TestPortSerie::reglagesDeLaLigne()
{
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QVERIFY(port.portOpen());

    const termios t = pty.reglages();
    QCOMPARE(cfgetospeed(&t), speed_t(B300));
    QCOMPARE(cfgetispeed(&t), speed_t(B300));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK),
             tcflag_t(0));
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

void TestPortSerie::octetsIntactsDansLesDeuxSens()
{
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    const QByteArray octets = tousLesOctets();

    port.output(octets);
    QByteArray recu; // the line writes from the event loop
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
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    const QByteArray trame("\x0D\x46\x31\x0A");
    for (int i = 0; i < trames; ++i)
        port.output(trame);
    static_cast<void>(port.setPortOpen(false)); // at once, with no event loop between
    QVERIFY(!port.portOpen());
    QCOMPARE(pty.lire(4 * trames), trame.repeated(trames));
}

// The far end reads nothing: writes fill the line, then the transmit buffer, then are
// refused, once said, and said again once the line has taken data and stopped again; closing gives
// up on what is left, says how much, and loses nothing else: the far end then finds every byte that
// was taken.
void TestPortSerie::ligneQuiNePrendRien()
{
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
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
    QVERIFY(port.octetsEnAttenteDEmission() <= PortTermios::kTamponEmission);
    port.output(trame);
    port.output(trame);
    QCOMPARE(refus.count(), 1); // said once, not at every press

    // The far end reads it all: the line takes data again, and a frame goes. Blocked once
    // more, the line is said to be so once more.
    qint64 lus = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (lus += pty.lire(1 << 20, 10).size(), port.octetsEnAttenteDEmission() == 0 && lus == pris),
        10000);
    for (int i = 0; i < 100000 && refus.count() == 1; ++i) {
        port.output(trame);
        if (refus.count() == 1)
            pris += trame.size();
        QCoreApplication::processEvents();
    }
    QCOMPARE(refus.count(), 2);

    QElapsedTimer horloge;
    horloge.start();
    const QString reste = texteDe(port.setPortOpen(false));
    qInfo("fermeture sur une ligne bloquée : %lld ms", horloge.elapsed());
    QVERIFY(!port.portOpen());
    QVERIFY(!reste.isEmpty());
    static const QRegularExpression kNombre(QStringLiteral("(\\d+) octets n'ont pas pu"));
    const auto trouve = kNombre.match(reste);
    QVERIFY2(trouve.hasMatch(), qPrintable(reste));
    const qint64 perdus = trouve.captured(1).toLongLong();
    QVERIFY(perdus > 0 && perdus <= PortTermios::kTamponEmission);
    QCOMPARE(lus + pty.lire(pris - lus).size() + perdus, pris);
}

void TestPortSerie::tamponDEmissionAuPlusJuste_data()
{
    QTest::addColumn<int>("deja");
    QTest::addColumn<bool>("prise");
    QTest::newRow("la trame remplit le tampon à l'octet près : prise") << 508 << true;
    QTest::newRow("un octet de trop : refusée") << 509 << false;
}

// The line's output stopped, as by the far end's XOFF: `deja` bytes wait in the transmit
// buffer, and a frame is taken when it fits, to the byte, and refused beyond.
void TestPortSerie::tamponDEmissionAuPlusJuste()
{
    QFETCH(int, deja);
    QFETCH(bool, prise);
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    // Through the pair's own descriptor: a second open is refused once the line is held.
    const int ligne = pty.esclave();
    QCOMPARE(::tcflow(ligne, TCOOFF), 0);
    const auto reprendre = qScopeGuard([ligne] { // so that the close does not wait for it
        ::tcflow(ligne, TCOON);
    });
    QVERIFY(port.output(QByteArray(deja, 'y')));
    QCOMPARE(port.octetsEnAttenteDEmission(), qint64(deja));
    QSignalSpy refus(&port, &PortSerie::emissionRefusee);
    QCOMPARE(port.output(QByteArrayLiteral("\x0D\x53\x31\x0A")), prise);
    QCOMPARE(refus.count(), prise ? 0 : 1);
    QCOMPARE(port.octetsEnAttenteDEmission(), qint64(deja + (prise ? 4 : 0)));
}

// Bytes that nobody reads fill the receive buffer and no more: the rest waits in the
// driver, the oldest unread bytes stay, and reading lets the rest come, in order.
void TestPortSerie::tamponDeReception()
{
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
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
    QVERIFY(port.inBufferCount() <= PortTermios::kTamponReception);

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

// Opened through a link, the port is locked under every name of the line, as Debian's
// terminals write locks: minicom given the link or the device finds it taken, and once it is
// released takes it, and the port then names it.
void TestPortSerie::verrouSurLePeripheriqueReel()
{
    Pty pty;
    QTemporaryDir dossier;
    const QString lien =
        dossier.filePath(QStringLiteral("com5-") + QFileInfo(dossier.path()).fileName());
    QVERIFY(QFile::link(pty.chemin(), lien));
    VerrouDe duLien(lien);
    PortTermios port(environnementVers(lien));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QCOMPARE(port.peripheriqueReel(), pty.chemin());
    const QByteArray numero = QFile::encodeName(pty.chemin()).mid(9); // "/dev/pts/"
    QCOMPARE(nosVerrous(),
             QList<QByteArray>({"/run/lock/LCK.." + QFile::encodeName(QFileInfo(lien).fileName()),
                                "/run/lock/LCK..pts_" + numero}));
    for (const QByteArray& verrou : nosVerrous()) {
        QFile f(QFile::decodeName(verrou));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), verrouHdb(::getpid()));
        QCOMPARE(int(f.permissions() & (QFile::ReadOther | QFile::WriteOther)),
                 int(QFile::ReadOther));
    }
    QVERIFY(!CommeMinicom(lien).pris);
    QVERIFY(!CommeMinicom(pty.chemin()).pris);

    static_cast<void>(port.setPortOpen(false));
    const QByteArray verrou = cheminVerrou(QFile::encodeName(pty.chemin()));
    QVERIFY2(!QFileInfo::exists(QFile::decodeName(verrou)), verrou.constData());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/run/lock/LCK..") + QFileInfo(lien).fileName()));
    {
        CommeMinicom minicom(lien);
        QVERIFY(minicom.pris);
        const auto erreur = ouvrirCommeAuChargement(port);
        QCOMPARE(erreur, QStringLiteral("COM1 (%1 → %2) : le port est déjà utilisé par minicom "
                                        "(PID %3).")
                             .arg(lien, pty.chemin())
                             .arg(minicom.pid));
        QVERIFY(nosVerrous().isEmpty());
        QVERIFY(
            !QFileInfo::exists(QFile::decodeName(cheminVerrou(QFile::encodeName(pty.chemin())))));
    }
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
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
                                     << "ce n'est pas un port série.";
    QTest::newRow("pas un terminal non plus") << "/dev/zero"
                                              << "300,N,8,1"
                                              << "ce n'est pas un port série.";
    // A session's own terminals: what is typed there would go to the shutter.
    QTest::newRow("le terminal de ce processus, /dev/tty")
        << "/dev/tty"
        << "300,N,8,1"
        << QStringLiteral("c'est le terminal d'une session en cours (session %1)").arg(::getsid(0));
    QTest::newRow("la console du noyau") << "/dev/console"
                                         << "300,N,8,1"
                                         << "c'est /dev/console, où le noyau écrit ses messages";
    QTest::newRow("Settings mal formé") << ""
                                        << "300,N,9,1"
                                        << "« 300,N,9,1 » non pris en charge";
    QTest::newRow("le multiplexeur des pseudo-terminaux")
        << "/dev/ptmx"
        << "300,N,8,1"
        << "ce n'est pas un port série, mais le multiplexeur qui crée les pseudo-terminaux";
    QTest::newRow("une boucle de liens") << "@boucle"
                                         << "300,N,8,1"
                                         << "le nom mène à une boucle de liens symboliques";
    QTest::newRow("un nom trop long") << "@long"
                                      << "300,N,8,1"
                                      << "le nom du périphérique est trop long pour le système.";
}

void TestPortSerie::echecsAOuverture()
{
    QFETCH(QString, peripherique);
    QFETCH(QString, settings);
    QFETCH(QString, motDuMessage);
    Pty pty;
    QTemporaryDir dossier;
    if (peripherique == QLatin1String("@boucle")) {
        peripherique = dossier.filePath(QStringLiteral("a"));
        QVERIFY(QFile::link(dossier.filePath(QStringLiteral("b")), peripherique));
        QVERIFY(QFile::link(peripherique, dossier.filePath(QStringLiteral("b"))));
    } else if (peripherique == QLatin1String("@long")) {
        peripherique = dossier.filePath(QString(300, QLatin1Char('a')));
    } else if (peripherique.startsWith(QLatin1Char('@'))) {
        QFAIL(qPrintable(QStringLiteral("cas inconnu : ") + peripherique));
    } else if ((peripherique == u"/dev/console" || peripherique == u"/dev/tty") &&
               !QFileInfo::exists(peripherique)) {
        // A minimal root (a container's) may have neither.
        QSKIP(qPrintable(peripherique + QStringLiteral(" n'existe pas sur cette machine")));
    }
    PortTermios port(environnementVers(peripherique.isEmpty() ? pty.chemin() : peripherique));
    port.setCommPort(1);
    const auto lu = lireSettings(settings);
    QString erreur;
    if (!lu) {
        erreur = texteEchec(port.nomme(echecDe(Cause::ParametresInvalides, 0, lu.erreur())));
    } else {
        port.setSettings(*lu);
        erreur = texteDe(port.setPortOpen(true));
    }
    QVERIFY(!erreur.isEmpty());
    QVERIFY2(erreur.startsWith(QStringLiteral("COM1 (")), qPrintable(erreur));
    QVERIFY2(erreur.contains(motDuMessage), qPrintable(erreur));
    QVERIFY(!port.portOpen());
}

void TestPortSerie::detenuParUnAutre()
{
    Pty pty;
    PortTermios premier(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(premier), QString());

    // A second program of ours on the same device.
    PortTermios second(environnementVers(pty.chemin()));
    auto erreur = ouvrirCommeAuChargement(second);
    QVERIFY(!erreur.isEmpty());
    QVERIFY2(erreur.contains(QStringLiteral("déjà utilisé")), qPrintable(erreur));
    QVERIFY(premier.portOpen());

    // Released on close, then a program that locks the descriptor holds it, and is named.
    static_cast<void>(premier.setPortOpen(false));
    {
        CommePicocom picocom(pty.chemin());
        QVERIFY(picocom.pris);
        QCOMPARE(ouvrirCommeAuChargement(second),
                 QStringLiteral("COM1 (%1) : le port est déjà utilisé par picocom (PID %2).")
                     .arg(pty.chemin())
                     .arg(picocom.pid));
        QVERIFY(nosVerrous().isEmpty());
    }
    QCOMPARE(ouvrirCommeAuChargement(second), QString());
}

void TestPortSerie::ligneDUnAutreIntouchee_data()
{
    QTest::addColumn<bool>("parFlock");
    QTest::addColumn<QByteArray>("nom");
    QTest::addColumn<QString>("detenteur");
    QTest::newRow("tenue par flock(), comme picocom et tio")
        << true << QByteArray("picocom") << "déjà utilisé par picocom (PID @)";
    // Exclusive: only root gets as far as the open, and sees the holder; a user's open is
    // refused, and the holder is named from /proc all the same.
    QTest::newRow("tenue exclusive (TIOCEXCL), sans verrou")
        << false << QByteArray("tio") << "déjà ouvert par tio (PID @)";
    // Its name is the holder's own choice: it shows escaped, as every name.
    QTest::newRow("tenue par un programme au nom piégé")
        << true << QByteArray("pi\x1b[2J\x07\xe2\x80\xae")
        << "déjà utilisé par pi\\x1B[2J\\x07\\u202E (PID @)";
}

// A line another program holds is not so much as set for a moment: the far end of the
// pseudo-terminal, in packet mode with EXTPROC, is told of every change of its settings, and
// hears of none; the settings read back are the holder's. Once the holder is gone, the same
// watch hears the port set the line: it would have heard it before.
void TestPortSerie::ligneDUnAutreIntouchee()
{
    QFETCH(bool, parFlock);
    QFETCH(QByteArray, nom);
    QFETCH(QString, detenteur);
    Pty pty;
    termios avant = pty.reglages();
    ::cfsetospeed(&avant, B9600);
    ::cfsetispeed(&avant, B9600);
    avant.c_lflag |= EXTPROC;
    QCOMPARE(::tcsetattr(pty.maitre(), TCSANOW, &avant), 0);
    avant = pty.reglages();
    int paquets = 1;
    QCOMPARE(::ioctl(pty.maitre(), TIOCPKT, &paquets), 0);
    const auto reglee = [&pty] { return !pty.lire(1, 200).isEmpty(); };
    QVERIFY(!reglee());
    PortTermios port(environnementVers(pty.chemin()));
    const QByteArray chemin = QFile::encodeName(pty.chemin());
    const int esclave = ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(esclave >= 0);
    const auto fermer = qScopeGuard([esclave] { ::close(esclave); });
    {
        // The pair's master, inherited, would make it the pair's maker rather than a holder.
        Autre autre(nom.constData(), [chemin, parFlock, maitre = pty.maitre()] {
            ::close(maitre);
            const int fd = ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd >= 0 &&
                   (parFlock ? ::flock(fd, LOCK_EX | LOCK_NB) : ::ioctl(fd, TIOCEXCL)) == 0;
        });
        QVERIFY(autre.pris);
        QCOMPARE(ouvrirCommeAuChargement(port),
                 QStringLiteral("COM1 (%1) : le port est %2.")
                     .arg(pty.chemin(), QString(detenteur).replace(QLatin1Char('@'),
                                                                   QString::number(autre.pid))));
        QVERIFY(!reglee());
        const termios apres = pty.reglages();
        QCOMPARE(::cfgetospeed(&apres), speed_t(B9600));
        QCOMPARE(apres.c_cflag, avant.c_cflag);
        QCOMPARE(apres.c_iflag, avant.c_iflag);
        QCOMPARE(apres.c_lflag, avant.c_lflag);
        QVERIFY(nosVerrous().isEmpty());
        QVERIFY(
            !QFileInfo::exists(QFile::decodeName(cheminVerrou(QFile::encodeName(pty.chemin())))));
    }
    // What the holder's last close does, which the test's own descriptors keep from coming.
    QCOMPARE(::ioctl(esclave, TIOCNXCL), 0);
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QVERIFY(reglee());
}

void TestPortSerie::verrouRepris_data()
{
    QTest::addColumn<bool>("surPlace");
    QTest::newRow("un autre fichier à sa place") << false;
    QTest::newRow("réécrit sur place") << true;
}

// While the port is open, another program takes its lock's place (it judged it stale by a
// rule of its own) with its live PID: closing leaves that lock as it is.
void TestPortSerie::verrouRepris()
{
    QFETCH(bool, surPlace);
    Pty pty;
    VerrouDe lock(pty.chemin());
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QCOMPARE(nosVerrous().size(), 1);
    Detenteur detenteur;
    const QByteArray sien = verrouHdb(detenteur.pid());
    if (!surPlace)
        lock.enlever();
    lock.ecrire(sien);
    QCOMPARE(texteDe(port.setPortOpen(false)), QString());
    QFile reste(QFile::decodeName(lock.chemin));
    QVERIFY(reste.open(QIODevice::ReadOnly));
    QCOMPARE(reste.readAll(), sien);
    // No scratch file of this process's lock writer is left; another program's are not ours.
    QCOMPARE(QDir(QStringLiteral("/run/lock"))
                 .entryList({QStringLiteral("*.volet-%1-*").arg(::getpid())},
                            QDir::Files | QDir::System),
             QStringList());
}

void TestPortSerie::liensDuMemeNom_data()
{
    QTest::addColumn<bool>("autrePeripherique");
    QTest::newRow("un autre périphérique : le verrou du nom seul, et comment l'éviter") << true;
    QTest::newRow("le même périphérique : il est pris") << false;
}

// Outside /dev, a lock is named after the link's last name alone: another program holds the
// lock of a link of the same name, in another folder, to the device it has open.
void TestPortSerie::liensDuMemeNom()
{
    QFETCH(bool, autrePeripherique);
    Pty sien;
    Pty notre;
    QTemporaryDir dossierSien;
    QTemporaryDir dossierNotre;
    const QString nom = QStringLiteral("com8-") + QFileInfo(dossierNotre.path()).fileName();
    const QString lienSien = dossierSien.filePath(nom);
    const QString lienNotre = dossierNotre.filePath(nom);
    QVERIFY(QFile::link(autrePeripherique ? sien.chemin() : notre.chemin(), lienSien));
    QVERIFY(QFile::link(notre.chemin(), lienNotre));
    VerrouDe lock(lienSien);
    // A terminal program given its link: it locks the name and opens the device.
    QProcess autre;
    autre.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec 3<>\"$1\" && printf '%10d\\n' $$ > \"$2\" && exec sleep 60"),
                 QStringLiteral("sh"), lienSien, QFile::decodeName(lock.chemin)});
    const auto arreter = qScopeGuard([&] {
        autre.kill();
        autre.waitForFinished(3000);
    });
    QVERIFY(autre.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QFile::decodeName(lock.chemin)).size() == 11, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(autre.processId())),
        QStringLiteral("/usr/bin/sleep"), 5000);
    PortTermios port(environnementVers(lienNotre));
    const QString debut = QStringLiteral("COM1 (%1 → %2) : ").arg(lienNotre, notre.chemin());
    const QString detenteur = QStringLiteral("sleep (PID %1)").arg(autre.processId());
    QCOMPARE(ouvrirCommeAuChargement(port),
             autrePeripherique
                 ? debut + QStringLiteral("son verrou /run/lock/LCK..%1 est celui du nom de son "
                                          "lien, « %1 », et %2 le tient pour un autre "
                                          "périphérique, au bout d'un autre lien du même nom : le "
                                          "port n'est pas ouvert. Pour l'éviter, nommer le "
                                          "périphérique lui-même (VOLET_COM1=%3) ou son nom "
                                          "/dev/serial/by-id/….")
                               .arg(nom, detenteur, notre.chemin())
                 : debut + QStringLiteral("le port est déjà utilisé par %1.").arg(detenteur));
    QCOMPARE(port.etatLigne(), EtatLigne::Ferme);
}

void TestPortSerie::fermerDeuxFois()
{
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(texteDe(port.setPortOpen(false)), QString()); // never opened
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QCOMPARE(texteDe(port.setPortOpen(false)), QString());
    QCOMPARE(texteDe(port.setPortOpen(false)), QString());
    QVERIFY(!port.portOpen());
    QCOMPARE(port.input(), QByteArray());
    port.output(QByteArrayLiteral("x"));                // ignored, not an error
    QCOMPARE(ouvrirCommeAuChargement(port), QString()); // and it opens again
}

void TestPortSerie::extremiteFermee()
{
    Pty pty;
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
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
    QCOMPARE(texteDe(port.setPortOpen(false)), QString());
    QCOMPARE(perte.count(), 1);
}

void TestPortSerie::verrous_data()
{
    QTest::addColumn<QString>("verrou");
    // Empty: the port opens (and the stale lock is gone); otherwise the message says this.
    QTest::addColumn<QString>("message");
    QTest::newRow("dix caractères, PID vivant") << "hdb vivant"
                                                << "déjà utilisé par sleep (PID ";
    QTest::newRow("dix caractères, PID mort") << "hdb mort"
                                              << "";
    // Two programs clear one stale lock at once: the other one, faster, has put its own in
    // its place between the port's judgement and its removal.
    QTest::newRow("périmé, remplacé entre le jugement et le retrait")
        << "repris, remplacé"
        << "déjà utilisé par sleep (PID ";
    QTest::newRow("périmé, réécrit sur place entre le jugement et le retrait")
        << "repris, sur place"
        << "déjà utilisé par sleep (PID ";
    QTest::newRow("PID vivant suivi du programme et de son utilisateur")
        << "hdb vivant, texte"
        << "déjà utilisé par sleep (PID ";
    // As minicom reads them: blanks and line ends first, a sign, whatever follows the number.
    for (const char* forme : {"PID\\0", "PID\\r\\n", "PID,tio", "\\nPID", "+PID", "\\t PID"})
        QTest::addRow("PID vivant, écrit %s", forme)
            << QStringLiteral("forme ") + QLatin1String(forme) << "déjà utilisé par sleep (PID ";
    QTest::newRow("un nombre négatif ne nomme aucun programme") << "forme -PID\\n"
                                                                << "";
    // Four bytes of digits, blanks and line ends are text, not a binary PID: PID 1 lives.
    for (const char* forme : {"  1\\n", " 1\\r\\n", "\\t1\\n\\n", "   1"})
        QTest::addRow("quatre octets de texte : %s", forme)
            << QStringLiteral("quatre ") + QLatin1String(forme) << "déjà utilisé par";
    QTest::newRow("quatre chiffres, PID vivant") << "quatre 0001"
                                                 << "déjà utilisé par";
    QTest::newRow("le PID d'un zombie, que son parent n'a pas encore repris") << "zombie"
                                                                              << "";
    QTest::newRow("vide, daté dans le futur : pas jeune pour autant") << "vide, futur"
                                                                      << "";
    // Its holder does not have the device open: the lock is another device's, of a link
    // of the same name (liensDuMemeNom).
    QTest::newRow("sans verrou, le périphérique ouvert par un autre programme")
        << "ouvert sans verrou"
        << "le port est déjà ouvert par sleep (PID ";
    QTest::newRow("PID vivant, sous le nom by-id du périphérique")
        << "hdb vivant, par-id"
        << "déjà utilisé par sleep (PID ";
    // Its holder has no line open yet: it may be about to open this one (liensDuMemeNom
    // has one that holds another device).
    QTest::newRow("PID vivant, sous le nom du lien, son détenteur sans ligne ouverte")
        << "hdb vivant, lien"
        << "déjà utilisé par sleep (PID ";
    QTest::newRow("vide, à l'instant : son auteur l'écrit encore")
        << "vide"
        << "déjà utilisé par un autre programme.";
    QTest::newRow("vide depuis une minute") << "vide, ancien"
                                            << "";
    QTest::newRow("le PID de ce processus, qu'aucun de ses ports ne tient (après un exec)")
        << "le mien"
        << "";
    QTest::newRow("PID binaire vivant") << "binaire vivant"
                                        << "déjà utilisé par sleep (PID ";
    QTest::newRow("celui de la bibliothèque série, PID vivant") << "qt vivant"
                                                                << "déjà utilisé par sleep (PID ";
    // As a serial terminal killed on the serial library leaves it, longer than a line.
    QTest::newRow("celui de la bibliothèque série, entier, PID mort") << "qt mort"
                                                                      << "";
    QTest::newRow("illisible") << "illisible"
                               << "";
    QTest::newRow("tube nommé") << "tube"
                                << "est un tube nommé, ce qu'aucun programme n'écrit";
    QTest::newRow("lien vers /dev/zero") << "lien"
                                         << "est un lien symbolique, ce qu'aucun programme n'écrit";
    QTest::newRow("dossier") << "dossier"
                             << "est un dossier, ce qu'aucun programme n'écrit";
    QTest::newRow("trop grand") << "grand"
                                << "fait 100000 octets, bien plus qu'un verrou";
}

// The lock the device's name has in the system's lock folder, as other programs (or
// anyone, the folder is everyone's) leave it: read without blocking, a live holder keeps
// the port whatever wrote the lock, and what is no lock is refused.
void TestPortSerie::verrous()
{
    QFETCH(QString, verrou);
    QFETCH(QString, message);
    Pty pty;
    QTemporaryDir dossier;
    const bool parLeLien = verrou.endsWith(QLatin1String(", lien"));
    const bool parId = verrou.endsWith(QLatin1String(", par-id"));
    // udev's name for it by identity, which minicom may have been given instead.
    const QString nomsStables = dossier.filePath(QStringLiteral("serial"));
    const QString identite =
        nomsStables + QStringLiteral("/by-id/usb-volet-") + QFileInfo(dossier.path()).fileName();
    QVERIFY(QDir().mkpath(nomsStables + QStringLiteral("/by-id")));
    QVERIFY(QFile::link(pty.chemin(), identite));
    const QString lien =
        dossier.filePath(QStringLiteral("com7-") + QFileInfo(dossier.path()).fileName());
    QVERIFY(QFile::link(pty.chemin(), lien));
    VerrouDe lock(parLeLien ? lien : parId ? identite : pty.chemin());
    VerrouDe duNomParId(identite); // the port's own, made there too
    QVERIFY(!lock.chemin.isEmpty());
    // The forms below must not be four bytes, which would make a binary PID of them: in a
    // young PID namespace, PIDs are used up until the holder's has four digits.
    for (int i = 0; i < 5000 && pidMort() < 1000; ++i)
        ;
    Detenteur detenteur;
    QByteArray vivant = QByteArray::number(detenteur.pid());
    pid_t reprendre = 0; // a zombie of the test's, reaped at the end
    const auto reprise = qScopeGuard([&reprendre] {
        if (reprendre > 0)
            ::waitpid(reprendre, nullptr, 0);
    });
    // picocom --nolock: the device open, no lock, no flock.
    QProcess sansVerrou;
    const auto arreter = qScopeGuard([&] {
        sansVerrou.kill();
        sansVerrou.waitForFinished(3000);
    });
    if (verrou == QLatin1String("hdb vivant") || parLeLien || parId)
        lock.ecrire(vivant.rightJustified(10, ' ') + '\n');
    else if (verrou == QLatin1String("hdb vivant, texte"))
        lock.ecrire(vivant.rightJustified(10, ' ') + " minicom root\n");
    else if (verrou == QLatin1String("vide"))
        lock.ecrire({});
    else if (verrou == QLatin1String("vide, ancien")) {
        lock.ecrire({});
        const timespec ilYaUneMinute[2] = {{std::time(nullptr) - 60, 0},
                                           {std::time(nullptr) - 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, lock.chemin.constData(), ilYaUneMinute, 0), 0);
    } else if (verrou == QLatin1String("vide, futur")) {
        lock.ecrire({});
        const timespec dansUneHeure[2] = {{std::time(nullptr) + 3600, 0},
                                          {std::time(nullptr) + 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, lock.chemin.constData(), dansUneHeure, 0), 0);
    } else if (verrou == QLatin1String("zombie")) {
        const pid_t zombie = ::fork();
        if (zombie == 0)
            ::_exit(0);
        QVERIFY(zombie > 0);
        reprendre = zombie;
        // Dead, and not reaped: kill() still finds it.
        QVERIFY(attendre([zombie] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(zombie));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        }));
        QCOMPARE(::kill(zombie, 0), 0);
        lock.ecrire(verrouHdb(zombie));
    } else if (verrou.startsWith(QLatin1String("quatre "))) {
        QByteArray forme = verrou.mid(7).toLatin1();
        vivant = "1";
        forme.replace("\\r", "\r").replace("\\n", "\n").replace("\\t", "\t");
        QCOMPARE(forme.size(), 4);
        lock.ecrire(forme);
    } else if (verrou == QLatin1String("le mien"))
        lock.ecrire(verrouHdb(::getpid()));
    else if (verrou == QLatin1String("hdb mort"))
        lock.ecrire(QByteArray::number(pidMort()).rightJustified(10, ' ') + '\n');
    else if (verrou == QLatin1String("ouvert sans verrou")) {
        sansVerrou.start(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$1\" && exec sleep 60"),
                          QStringLiteral("sh"), pty.chemin()});
        QVERIFY(sansVerrou.waitForStarted());
        vivant = QByteArray::number(sansVerrou.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            tientLePort(sansVerrou.processId(), pty.chemin()) &&
                QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(sansVerrou.processId())) ==
                    QLatin1String("/usr/bin/sleep"),
            5000);
    } else if (verrou.startsWith(QLatin1String("forme "))) {
        QByteArray forme = verrou.mid(6).toLatin1();
        forme.replace("\\0", QByteArray(1, '\0'))
            .replace("\\r", "\r")
            .replace("\\n", "\n")
            .replace("\\t", "\t")
            .replace("PID", vivant);
        QVERIFY2(forme.size() != 4, "four bytes that are not all text are a binary PID");
        lock.ecrire(forme);
    } else if (verrou.startsWith(QLatin1String("repris, "))) {
        lock.ecrire(verrouHdb(pidMort()));
        const Verrou juge = jugerVerrou(lock.chemin);
        QVERIFY(juge.etat == Verrou::Etat::Perime);
        if (verrou.endsWith(QLatin1String("remplacé")))
            lock.enlever();
        lock.ecrire(verrouHdb(vivant.toLongLong()));
        QVERIFY(retirerPerime(lock.chemin, juge).etat == Verrou::Etat::Detenu);
    } else if (verrou == QLatin1String("binaire vivant")) {
        const int pid = vivant.toInt();
        lock.ecrire(QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid));
    } else if (verrou == QLatin1String("qt vivant"))
        lock.ecrire(vivant + "\nautre-programme\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    else if (verrou == QLatin1String("qt mort"))
        lock.ecrire(QByteArray::number(pidMort()) + "\ncutecom\n" +
                    QSysInfo::machineHostName().toUtf8() + '\n' + QByteArray(32, 'a') + '\n' +
                    QByteArray("5559b117-960d-4362-af97-5428d32b4896") + '\n');
    else if (verrou == QLatin1String("illisible"))
        lock.ecrire("n'importe quoi\n");
    else if (verrou == QLatin1String("tube"))
        QCOMPARE(::mkfifo(lock.chemin.constData(), 0644), 0);
    else if (verrou == QLatin1String("lien"))
        QCOMPARE(::symlink("/dev/zero", lock.chemin.constData()), 0);
    else if (verrou == QLatin1String("dossier"))
        QCOMPARE(::mkdir(lock.chemin.constData(), 0755), 0);
    else if (verrou == QLatin1String("grand"))
        lock.ecrire(QByteArray(100000, '1'));
    else
        QFAIL(qPrintable(QStringLiteral("verrou inconnu : ") + verrou));

    PortTermios port(environnementVers(parLeLien ? lien : pty.chemin()), {}, nomsStables);
    QElapsedTimer horloge;
    horloge.start();
    const auto erreur = ouvrirCommeAuChargement(port);
    qInfo("réponse en %lld ms", horloge.elapsed());
    if (message.isEmpty()) {
        QCOMPARE(erreur, QString());
        QVERIFY(port.portOpen());
        QFile pose(QFile::decodeName(lock.chemin)); // the stale one gave way to the port's
        QVERIFY(pose.open(QIODevice::ReadOnly));
        QCOMPARE(pose.readAll(), verrouHdb(::getpid()));
        return;
    }
    QVERIFY(!erreur.isEmpty());
    const QString nom = parLeLien ? lien + QStringLiteral(" → ") + pty.chemin() : pty.chemin();
    QVERIFY2(erreur.startsWith(QStringLiteral("COM1 (%1) : ").arg(nom)), qPrintable(erreur));
    QVERIFY2(
        erreur.contains(QString(message).replace(QLatin1Char('@'), QString::fromLatin1(vivant))),
        qPrintable(erreur));
    if (message.endsWith(QLatin1String("(PID ")) || verrou.startsWith(QLatin1String("quatre ")))
        QVERIFY2(erreur.endsWith(QStringLiteral("(PID %1).").arg(QString::fromLatin1(vivant))),
                 qPrintable(erreur));
    QVERIFY(!port.portOpen());
    QVERIFY(nosVerrous().isEmpty());
    if (message.contains(QLatin1String("déjà utilisé"))) // theirs, left as it was
        QVERIFY(QFileInfo::exists(QFile::decodeName(lock.chemin)));
    if (verrou.startsWith(QLatin1String("repris, "))) {
        QFile leur(QFile::decodeName(lock.chemin));
        QVERIFY(leur.open(QIODevice::ReadOnly));
        QCOMPARE(leur.readAll(), verrouHdb(vivant.toLongLong()));
    }
    const termios t = pty.reglages();
    QCOMPARE(cfgetospeed(&t), speed_t(B38400)); // untouched
}

void TestPortSerie::retraitSansTrou_data()
{
    QTest::addColumn<bool>("remplace");
    QTest::newRow("seul à le retirer : le verrou du port prend sa place") << false;
    QTest::newRow("un autre l'a déjà remplacé par le sien : il le garde") << true;
}

// Three programs on one stale lock: while the port looks at what it swapped out of the
// lock's place, a third program, minicom, finds a live lock there and keeps out. A winner
// that replaced the stale lock first keeps its own, untouched.
void TestPortSerie::retraitSansTrou()
{
    QFETCH(bool, remplace);
    Pty pty;
    VerrouDe lock(pty.chemin());
    lock.ecrire(verrouHdb(pidMort()));
    const Verrou juge = jugerVerrou(lock.chemin);
    QVERIFY(juge.etat == Verrou::Etat::Perime);
    Detenteur gagnant;
    const QByteArray sien = verrouHdb(gagnant.pid());
    if (remplace) {
        lock.enlever();
        lock.ecrire(sien);
    }
    struct stat avant {};
    QCOMPARE(::lstat(lock.chemin.constData(), &avant), 0);
    std::optional<bool> troisiemeEntre;
    essais::pendantLeRetrait = [&](const QByteArray& chemin) {
        QCOMPARE(chemin, lock.chemin);
        troisiemeEntre = CommeMinicom(pty.chemin()).pris;
    };
    const auto sansEssai = qScopeGuard([] { essais::pendantLeRetrait = nullptr; });
    const Verrou apres = retirerPerime(lock.chemin, juge);
    QVERIFY(troisiemeEntre.has_value());
    QVERIFY(!*troisiemeEntre);
    QCOMPARE(QDir(QStringLiteral("/run/lock"))
                 .entryList({QFileInfo(QFile::decodeName(lock.chemin)).fileName() +
                             QStringLiteral(".volet-*")},
                            QDir::Files | QDir::System),
             QStringList());
    if (!remplace) {
        QVERIFY(apres.etat == Verrou::Etat::Libre);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(lock.chemin)));
        return;
    }
    QVERIFY(apres.etat == Verrou::Etat::Detenu);
    QCOMPARE(apres.pid, gagnant.pid());
    struct stat reste {};
    QCOMPARE(::lstat(lock.chemin.constData(), &reste), 0);
    QCOMPARE(reste.st_ino, avant.st_ino); // the winner's own file, put back
    QFile leur(QFile::decodeName(lock.chemin));
    QVERIFY(leur.open(QIODevice::ReadOnly));
    QCOMPARE(leur.readAll(), sien);
}

// A program that opens the device in the instant between the port's open and its hold (no
// lock, no flock: picocom --nolock) is found all the same, and its line is left at its own
// speed: the port surveys once nothing new can come in.
void TestPortSerie::ouvertPendantLaPrise()
{
    Pty pty;
    VerrouDe lock(pty.chemin());
    QVERIFY(aNeufMilleSixCents(pty));
    const QByteArray chemin = QFile::encodeName(pty.chemin());
    std::optional<Autre> entre;
    essais::avantLaReservation = [&](int) {
        entre.emplace("picocom", [chemin, maitre = pty.maitre()] {
            ::close(maitre);
            return ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
        });
    };
    const auto sansEssai = qScopeGuard([] { essais::avantLaReservation = nullptr; });
    PortTermios port(environnementVers(pty.chemin()));
    const QString erreur = ouvrirCommeAuChargement(port);
    QVERIFY(entre && entre->pris);
    QCOMPARE(erreur, QStringLiteral("COM1 (%1) : le port est déjà ouvert par picocom (PID %2).")
                         .arg(pty.chemin())
                         .arg(entre->pid));
    QVERIFY(!port.portOpen());
    const termios apres = pty.reglages();
    QCOMPARE(::cfgetospeed(&apres), speed_t(B9600));
    QVERIFY(nosVerrous().isEmpty());
}

// The line held before the window is built, its survey on a thread meanwhile, then the open
// of the load: the same line, the same refusals, and nothing touched until the set-up.
void TestPortSerie::priseAvantLaFenetre_data()
{
    QTest::addColumn<bool>("detenue");    // another program has it open from before
    QTest::addColumn<bool>("abandonnee"); // closed before the load: the start went no further
    QTest::newRow("libre") << false << false;
    QTest::newRow("ouverte par un autre") << true << false;
    QTest::newRow("abandonnée") << false << true;
}

void TestPortSerie::priseAvantLaFenetre()
{
    QFETCH(bool, detenue);
    QFETCH(bool, abandonnee);
    Pty pty;
    VerrouDe lock(pty.chemin());
    QVERIFY(aNeufMilleSixCents(pty));
    const QByteArray chemin = QFile::encodeName(pty.chemin());
    std::optional<Autre> autre;
    if (detenue) {
        autre.emplace("picocom", [chemin, maitre = pty.maitre()] {
            ::close(maitre); // or it would be the pair's maker
            return ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
        });
        QVERIFY(autre->pris);
    }
    const auto vitesse = [&pty] {
        const termios lu = pty.reglages();
        return ::cfgetospeed(&lu);
    };

    PortTermios port(environnementVers(pty.chemin()));
    port.preparerOuverture();
    QCOMPARE(nosVerrous().size(), 1);
    QCOMPARE(vitesse(), speed_t(B9600));
    // Held: a second program of ours is refused meanwhile.
    PortTermios second(environnementVers(pty.chemin()));
    QVERIFY(ouvrirCommeAuChargement(second).contains(QStringLiteral("déjà utilisé")));
    if (abandonnee) {
        static_cast<void>(port.setPortOpen(false));
        QVERIFY(nosVerrous().isEmpty());
        QCOMPARE(vitesse(), speed_t(B9600));
        QCOMPARE(ouvrirCommeAuChargement(second), QString());
        return;
    }
    const QString erreur = ouvrirCommeAuChargement(port);
    if (detenue) {
        QCOMPARE(erreur, QStringLiteral("COM1 (%1) : le port est déjà ouvert par picocom (PID %2).")
                             .arg(pty.chemin())
                             .arg(autre->pid));
        QVERIFY(!port.portOpen());
        QCOMPARE(vitesse(), speed_t(B9600));
        QVERIFY(nosVerrous().isEmpty());
        return;
    }
    QCOMPARE(erreur, QString());
    QVERIFY(port.portOpen());
    QCOMPARE(vitesse(), speed_t(B300));
    port.output("\r01\n");
    QByteArray recu;
    QTRY_VERIFY_WITH_TIMEOUT((recu += pty.lire(4 - recu.size(), 10), recu.size() == 4), 5000);
    QCOMPARE(recu, QByteArray("\r01\n"));
}

// Where the system makes no thread (a user's process limit reached), the walks of /proc run
// on the caller's thread: the line is taken as with threads, nothing thrown. Root is not held
// to the limit.
void TestPortSerie::sansFilsPossible()
{
    if (::geteuid() == 0)
        QSKIP("root n'est pas tenu à la limite de processus (RLIMIT_NPROC)");
    Pty pty;
    VerrouDe lock(pty.chemin());
    const QByteArray chemin = QFile::encodeName(pty.chemin());
    int tube[2];
    QCOMPARE(::pipe(tube), 0);
    // In a child, whose limit goes with it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tube[0]);
        const rlimit aucun{0, 0};
        ::setrlimit(RLIMIT_NPROC, &aucun);
        QByteArray dit;
        try {
            std::thread essai([] {});
            essai.join();
            dit = "sans limite";
        } catch (const std::system_error&) {
            try {
                dit = prendreLigne(chemin, QByteArray(), ParametresLigne{}) ? "pris" : "refus";
                auto enCours = commencerPrise(chemin, QByteArray(), std::launch::async);
                dit += enCours && acheverPrise(std::move(*enCours), ParametresLigne{}) ? " pris"
                                                                                       : " refus";
            } catch (...) {
                dit = "exception";
            }
        }
        [[maybe_unused]] const auto n = ::write(tube[1], dit.constData(), dit.size());
        ::_exit(0);
    }
    ::close(tube[1]);
    char lu[64] = {};
    const auto n = ::read(tube[0], lu, sizeof lu - 1);
    ::close(tube[0]);
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    QVERIFY(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
    QCOMPARE(QByteArray(lu, int(std::max<ssize_t>(n, 0))), QByteArray("pris pris"));
    QVERIFY(nosVerrous().isEmpty());
}

// Exclusive, and nobody holds it: what a program killed outright leaves behind (this test's
// own descriptor plays it). A user (or root in a container) is refused and told what it may
// be, and what to do; root, who would see any holder, takes the line and says so.
void TestPortSerie::exclusifSansPersonne()
{
    Pty pty;
    VerrouDe lock(pty.chemin());
    QCOMPARE(::ioctl(pty.esclave(), TIOCEXCL), 0);
    PortTermios port(environnementVers(pty.chemin()));
    QSignalSpy avis(&port, &PortSerie::avertissement);
    const QString erreur = ouvrirCommeAuChargement(port);
    if (!voitTousLesProcessus()) {
        QCOMPARE(erreur,
                 QStringLiteral(
                     "COM1 (%1) : le port est en mode exclusif : laissé par un programme arrêté "
                     "brutalement, ou tenu par le programme d'un autre compte, que ce compte ne "
                     "peut pas voir. Fermer ce programme s'il tourne ; sinon, débrancher puis "
                     "rebrancher l'adaptateur (un pseudo-terminal : en refaire un).")
                     .arg(pty.chemin()));
        QVERIFY(!port.portOpen());
        QCOMPARE(::ioctl(pty.esclave(), TIOCNXCL), 0);
        return;
    }
    QCOMPARE(erreur, QString());
    QVERIFY(port.portOpen());
    QCOMPARE(avis.count(), 1);
    QCOMPARE(avis.first().first().toString(),
             QStringLiteral("COM1 (%1) : le port était en mode exclusif sans que personne le "
                            "tienne, laissé par un programme mort : volet reprend ce mode à son "
                            "compte, et le lèvera en fermant le port.")
                 .arg(pty.chemin()));
    QCOMPARE(texteDe(port.setPortOpen(false)), QString());
    int exclusif = 1;
    QCOMPARE(::ioctl(pty.esclave(), TIOCGEXCL, &exclusif), 0);
    QCOMPARE(exclusif, 0); // given back cleared
}

// The device, not its path: a holder of a pseudo-terminal of a second devpts instance,
// mounted (in a mount namespace of the test's own) on a folder whose name is longer than
// any link a short buffer would read, is found all the same.
void TestPortSerie::detenteurSurUnLongChemin()
{
    if (::geteuid() != 0)
        QSKIP("réservé à root : monter une seconde instance de devpts");
    QTemporaryDir dossier;
    const QByteArray point = QFile::encodeName(dossier.filePath(QString(80, QLatin1Char('d'))));
    QVERIFY(QDir().mkpath(QFile::decodeName(point)));
    int tube[2];
    QCOMPARE(::pipe(tube), 0);
    const pid_t enfant = ::fork();
    if (enfant == 0) {
        // In the child alone: its mount namespace goes with it.
        QByteArray reponse = "montage impossible";
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("devpts", point.constData(), "devpts", 0, "newinstance,ptmxmode=0666") == 0) {
            const int maitre = ::open(point + "/ptmx", O_RDWR | O_NOCTTY);
            int numero = -1;
            int deverrouille = 0;
            if (maitre >= 0 && ::ioctl(maitre, TIOCSPTLCK, &deverrouille) == 0 &&
                ::ioctl(maitre, TIOCGPTN, &numero) == 0) {
                const QByteArray esclave = point + '/' + QByteArray::number(numero);
                int pret[2];
                [[maybe_unused]] const int t = ::pipe(pret);
                const pid_t detenteur = ::fork();
                if (detenteur == 0) {
                    ::close(maitre);
                    ::prctl(PR_SET_NAME, "longtemps");
                    const int fd = ::open(esclave.constData(), O_RDWR | O_NOCTTY);
                    [[maybe_unused]] const auto n = ::write(pret[1], fd >= 0 ? "1" : "0", 1);
                    ::pause();
                    ::_exit(0);
                }
                char c = 0;
                if (::read(pret[0], &c, 1) == 1 && c == '1') {
                    const auto prise = prendreLigne(esclave, {}, ParametresLigne{});
                    reponse = prise ? QByteArray("pris")
                                    : QByteArray::number(int(prise.erreur().cause)) + ' ' +
                                          QByteArray::number(prise.erreur().pid) + ' ' +
                                          QByteArray::number(detenteur);
                }
                ::kill(detenteur, SIGKILL);
                ::waitpid(detenteur, nullptr, 0);
            }
            ::umount2(point.constData(), MNT_DETACH);
        }
        [[maybe_unused]] const auto n = ::write(tube[1], reponse.constData(), reponse.size());
        ::_exit(0);
    }
    ::close(tube[1]);
    QByteArray reponse;
    char morceau[256];
    for (ssize_t n; (n = ::read(tube[0], morceau, sizeof morceau)) > 0;)
        reponse.append(morceau, n);
    ::close(tube[0]);
    ::waitpid(enfant, nullptr, 0);
    const QList<QByteArray> mots = reponse.split(' ');
    QVERIFY2(mots.size() == 3, reponse.constData());
    QCOMPARE(mots[0].toInt(), int(Cause::DejaOuvert));
    QCOMPARE(mots[1], mots[2]);
}

// An ordinary close gives the line back with the settings it had before the open.
void TestPortSerie::reglagesRendusALaFermeture()
{
    Pty pty;
    termios avant = pty.reglages();
    ::cfsetospeed(&avant, B9600);
    ::cfsetispeed(&avant, B9600);
    avant.c_lflag |= ECHO | ICANON;
    QCOMPARE(::tcsetattr(pty.maitre(), TCSANOW, &avant), 0);
    avant = pty.reglages();
    PortTermios port(environnementVers(pty.chemin()));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    const termios ouvert = pty.reglages();
    QCOMPARE(::cfgetospeed(&ouvert), speed_t(B300));
    QCOMPARE(texteDe(port.setPortOpen(false)), QString());
    const termios apres = pty.reglages();
    QCOMPARE(::cfgetospeed(&apres), speed_t(B9600));
    QCOMPARE(apres.c_cflag, avant.c_cflag);
    QCOMPARE(apres.c_iflag, avant.c_iflag);
    QCOMPARE(apres.c_lflag, avant.c_lflag);
    QCOMPARE(apres.c_oflag, avant.c_oflag);
}

// A chain of links to the device: another program given the link in the middle locks that
// one, and the port makes its lock too, and respects theirs.
void TestPortSerie::verrouDuLienDuMilieu()
{
    Pty pty;
    QTemporaryDir dossier;
    const QString suffixe = QFileInfo(dossier.path()).fileName();
    const QString milieu = dossier.filePath(QStringLiteral("milieu-") + suffixe);
    const QString debut = dossier.filePath(QStringLiteral("debut-") + suffixe);
    QVERIFY(QFile::link(pty.chemin(), milieu));
    QVERIFY(QFile::link(milieu, debut));
    const QByteArray verrouMilieu = cheminVerrou(QFile::encodeName(milieu));
    VerrouDe lock(milieu);
    PortTermios port(environnementVers(debut));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QVERIFY2(nosVerrous().contains(verrouMilieu), verrouMilieu.constData());
    static_cast<void>(port.setPortOpen(false));
    Detenteur detenteur;
    lock.ecrire(verrouHdb(detenteur.pid()));
    QCOMPARE(ouvrirCommeAuChargement(port),
             QStringLiteral("COM1 (%1 → %2) : le port est déjà utilisé par sleep (PID %3).")
                 .arg(debut, pty.chemin())
                 .arg(detenteur.pid()));
}

// A pseudo-terminal that a session runs in is someone's keyboard: never taken, nor set.
void TestPortSerie::terminalDUneSession()
{
    Pty pty;
    Session session(pty.chemin());
    QVERIFY(session.pid > 0);
    PortTermios port(environnementVers(pty.chemin()));
    const auto erreur = ouvrirCommeAuChargement(port);
    QVERIFY(!erreur.isEmpty());
    QCOMPARE(erreur, QStringLiteral("COM1 (%1) : c'est le terminal d'une session en cours "
                                    "(session %2) : ce qui s'y tape irait au volet. Il n'est "
                                    "pas pris.")
                         .arg(pty.chemin())
                         .arg(session.pid));
    QVERIFY(!port.portOpen());
    const termios t = pty.reglages();
    QCOMPARE(cfgetospeed(&t), speed_t(B38400));
}

void TestPortSerie::consoleChoisieOuDemandee_data()
{
    QTest::addColumn<QByteArray>("actives");
    QTest::addColumn<QStringList>("presents");
    QTest::addColumn<QString>("choisi");
    const QStringList deux{"/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("sans console série : ttyS0") << QByteArray("tty0\n") << deux << "/dev/ttyS0";
    QTest::newRow("console sur ttyS0 : l'adaptateur")
        << QByteArray("tty0 ttyS0\n") << deux << "/dev/ttyUSB0";
    QTest::newRow("console sur le seul adaptateur : aucun")
        << QByteArray("ttyUSB0\n") << QStringList{"/dev/ttyUSB0"} << "";
}

// The kernel's console is never the default choice; named, it opens, and that is said once.
void TestPortSerie::consoleChoisieOuDemandee()
{
    QFETCH(QByteArray, actives);
    QFETCH(QStringList, presents);
    QFETCH(QString, choisi);
    QList<PortPresent> ports;
    for (const QString& p : presents)
        ports.append(PortPresent(p));
    QCOMPARE(peripheriquePour(1, {}, ports, lireConsoles(actives)).value_or(QString()), choisi);

    Pty pty;
    PortTermios port(environnementVers(pty.chemin()), {pty.chemin()});
    QSignalSpy avis(&port, &PortSerie::avertissement);
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    pty.fermerMaitre();
    QTRY_VERIFY_WITH_TIMEOUT(!port.portOpen(), 5000);
    QVERIFY(!port.setPortOpen(true)); // the second open does not say it again
    QCOMPARE(avis.count(), 1);
    QCOMPARE(avis.at(0).at(0).toString(),
             QStringLiteral("COM1 (%1) : ce périphérique est la console du système : il est "
                            "ouvert comme VOLET_COM1 le demande, et réglé à 300 bauds ; les "
                            "messages du noyau y passeront aussi.")
                 .arg(pty.chemin()));
}

void TestPortSerie::nomsEnOctets_data()
{
    QTest::addColumn<QByteArray>("nom");
    QTest::addColumn<QString>("affiche");
    QTest::newRow("pas de l'UTF-8") << QByteArray("com\xff\xe9") << "com\\xFF\\xE9";
    QTest::newRow("UTF-8") << QByteArray("commande-é") << "commande-é";
    QTest::newRow("saut de ligne et échappement")
        << QByteArray("com\n1\x1b[2J") << "com\\n1\\x1B[2J";
    QTest::newRow("contrôles C1 : NEL et CSI") << QByteArray("com\xc2\x85"
                                                             "1\xc2\x9b"
                                                             "2J")
                                               << "com\\x851\\x9B2J";
    QTest::newRow("caractères d'étiquette, invisibles") << QByteArray("com\xf3\xa0\x81\x81"
                                                                      "1\xf3\xa0\x81\xbf")
                                                        << "com\\U000E00411\\U000E007F";
    QTest::newRow("un autre caractère hors du plan de base reste")
        << QByteArray("com\xf0\x9f\x98\x80") << "com\U0001F600";
    QTest::newRow("contrôles bidirectionnels et caractères sans largeur")
        << QByteArray("com\xe2\x80\xae"
                      "1\xe2\x81\xa6"
                      "2\xe2\x80\x8b"
                      "3\xef\xbb\xbf")
        << "com\\u202E1\\u20662\\u200B3\\xEF\\xBB\\xBF"; // a lone BOM reads as no text
}

// A link by any name leads to the device, and the name shows on one line, every byte said.
void TestPortSerie::nomsEnOctets()
{
    QFETCH(QByteArray, nom);
    QFETCH(QString, affiche);
    Pty pty;
    QTemporaryDir dossier;
    const QByteArray lien = QFile::encodeName(dossier.path()) + '/' + nom;
    QCOMPARE(::symlink(QFile::encodeName(pty.chemin()).constData(), lien.constData()), 0);
    const QByteArray avant = qgetenv("VOLET_COM1");
    qputenv("VOLET_COM1", lien);
    const auto remettre = qScopeGuard([&] {
        qputenv("VOLET_COM1", avant);
        ::unlink(lien.constData()); // a name that QTemporaryDir cannot spell
    });
    PortTermios port;
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QCOMPARE(port.peripherique(), dossier.path() + QLatin1Char('/') + affiche);
    QCOMPARE(port.peripheriqueReel(), pty.chemin());
    const QString etat =
        texteEtatLigne(1, port.peripherique(), port.parametres(), port.etatLigne());
    for (const QChar c : etat)
        QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                 qPrintable(QString::number(c.unicode(), 16)));
}

// The device comes back held by another program, which lets it go a few seconds later: no
// event tells it, and the port is open again all the same; meanwhile the holder is named.
void TestPortSerie::retourDetenuPuisLibere()
{
    QTemporaryDir dossier;
    const QString lien =
        dossier.filePath(QStringLiteral("com1-") + QFileInfo(dossier.path()).fileName());
    auto premier = std::make_unique<Pty>();
    QVERIFY(QFile::link(premier->chemin(), lien));
    Pty second;
    VerrouDe lock(second.chemin());
    PortTermios port(environnementVers(lien));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QSignalSpy perte(&port, &PortSerie::portPerdu);
    QSignalSpy etats(&port, &PortSerie::etatLigneChange);
    QSignalSpy retour(&port, &PortSerie::portRetrouve);

    Detenteur detenteur;
    lock.ecrire(QByteArray::number(detenteur.pid()).rightJustified(10, ' ') + '\n');
    const QList<QByteArray> poses = nosVerrous();
    QCOMPARE(poses.size(), 2); // the link's name and the device's
    premier.reset();
    QVERIFY(perte.wait(5000));
    for (const QByteArray& pose : poses) // not kept while the device is away
        QVERIFY2(!QFileInfo::exists(QFile::decodeName(pose)), pose.constData());
    QVERIFY(QFile::remove(lien));
    QVERIFY(QFile::link(second.chemin(), lien));
    QCOMPARE(etats.first().at(0).value<EtatLigne>(), EtatLigne::Perdu);
    QTRY_COMPARE_WITH_TIMEOUT(port.etatLigne(), EtatLigne::Occupe, 10000);
    QCOMPARE(etats.last().at(0).value<EtatLigne>(), EtatLigne::Occupe);
    QCOMPARE(etats.last().at(1).toString(), QStringLiteral("sleep (PID %1)").arg(detenteur.pid()));
    QCOMPARE(port.detailEtatLigne(), etats.last().at(1).toString());
    QVERIFY(!port.portOpen());

    // A later try, on its slow timer, reads the lock again and leaves the line closed: waited
    // for on the lock file, which only the port's tries open.
    const int ouvertures = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(ouvertures >= 0);
    const auto fermerOuvertures = qScopeGuard([ouvertures] { ::close(ouvertures); });
    QVERIFY(::inotify_add_watch(ouvertures, lock.chemin.constData(), IN_OPEN) >= 0);
    char evenement[sizeof(inotify_event) + NAME_MAX + 1];
    bool lu = false;
    QTRY_VERIFY_WITH_TIMEOUT((lu = lu || ::read(ouvertures, evenement, sizeof evenement) > 0),
                             10000);
    QVERIFY(!port.portOpen());
    QCOMPARE(port.etatLigne(), EtatLigne::Occupe);
    lock.enlever(); // outside the watched folder: no event
    QVERIFY(retour.wait(15000));
    QVERIFY(port.portOpen());
    QCOMPARE(port.etatLigne(), EtatLigne::Rouvert);
    QCOMPARE(etats.last().at(0).value<EtatLigne>(), EtatLigne::Rouvert);
    QCOMPARE(port.peripheriqueReel(), second.chemin());
    port.output(QByteArrayLiteral("\x0D\x53\x31\x0A"));
    QByteArray recu; // the line writes from the event loop
    QTRY_VERIFY_WITH_TIMEOUT((recu += second.lire(4 - recu.size(), 10), recu.size() == 4), 5000);
    QCOMPARE(recu, QByteArrayLiteral("\x0D\x53\x31\x0A"));
}

// A pseudo-terminal named as itself is not waited for: the next one the system makes may
// take its number, and it is someone else's.
void TestPortSerie::pseudoTerminalNeRevientPas()
{
    auto premier = std::make_unique<Pty>();
    const QString nom = premier->chemin();
    PortTermios port(environnementVers(nom));
    QCOMPARE(ouvrirCommeAuChargement(port), QString());
    QSignalSpy perte(&port, &PortSerie::portPerdu);
    QSignalSpy retour(&port, &PortSerie::portRetrouve);

    premier.reset();
    QVERIFY(perte.wait(5000));
    QCOMPARE(port.etatLigne(), EtatLigne::PerduSansRetour);
    const QString message = perte.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("COM1 (%1) : le périphérique a disparu").arg(nom)),
             qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("Un pseudo-terminal ne revient pas, et un autre qui "
                                             "prendrait son numéro ne serait pas le même : pour "
                                             "continuer, relancer volet sur le nouveau.")),
             qPrintable(message));
    // The system gives the lowest free number: the next pair most often takes the same one.
    Pty autre;
    qInfo("nouveau pseudo-terminal : %s (le perdu : %s)", qPrintable(autre.chemin()),
          qPrintable(nom));
    // Nothing to wait for, only a time in which nothing comes: an armed watch tries within
    // kDelaiApresChangement of its arming and of a change in its folder (the new pair is one).
    QTest::qWait(3 * VeilleRetour::kDelaiApresChangement.count());
    QVERIFY(!port.portOpen());
    QCOMPARE(retour.count(), 0);
    QCOMPARE(port.etatLigne(), EtatLigne::PerduSansRetour);
}

void TestPortSerie::retourSousUnAutreNom_data()
{
    QTest::addColumn<bool>("ancienNomPris");
    QTest::addColumn<bool>("dAbordTenu");
    QTest::newRow("l'ancien nom disparu") << false << false;
    QTest::newRow("l'ancien nom pris par un autre adaptateur") << true << false;
    QTest::newRow("d'abord tenu par un autre programme") << false << true;
}

// A USB adapter as udev lays it out, in a folder of the test's own: its node and its name by
// identity lead to a pseudo-terminal, and the port opens the node as the window's load does.
struct AdaptateurUdev {
    QTemporaryDir dev;
    const QString nom = dev.filePath(QStringLiteral("ttyUSB0"));
    // Its own name, as each adapter's is: its lock is in the system's lock folder.
    const QString parId = dev.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_A1-") +
                                       QFileInfo(dev.path()).fileName());
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    PortTermios port{environnementVers(nom), {}, dev.filePath(QStringLiteral("serial"))};

    // What went wrong, empty when the port is open.
    QString ouvrir()
    {
        if (!QDir(dev.path()).mkpath(QStringLiteral("serial/by-id")) ||
            !QFile::link(pty->chemin(), nom) || !QFile::link(pty->chemin(), parId))
            return QStringLiteral("l'adaptateur n'a pas pu être posé dans %1").arg(dev.path());
        return ouvrirCommeAuChargement(port);
    }
};

// The adapter comes back under another node (its old one still held, or taken by another
// adapter): udev's name for it by identity leads there, and the port follows it, and says so.
void TestPortSerie::retourSousUnAutreNom()
{
    QFETCH(bool, ancienNomPris);
    QFETCH(bool, dAbordTenu);
    AdaptateurUdev a;
    QCOMPARE(a.ouvrir(), QString());
    const QString& nom = a.nom;
    const QString& parId = a.parId;
    PortTermios& port = a.port;
    QSignalSpy perte(&port, &PortSerie::portPerdu);
    QSignalSpy retour(&port, &PortSerie::portRetrouve);

    a.pty.reset();
    QVERIFY(perte.wait(5000));
    // What udev does at the unplug, then at the replug under another node.
    QVERIFY(QFile::remove(nom));
    QVERIFY(QFile::remove(parId));
    Pty autreAdaptateur;
    if (ancienNomPris)
        QVERIFY(QFile::link(autreAdaptateur.chemin(), nom));
    Pty revenu;
    VerrouDe lock(revenu.chemin());
    Detenteur detenteur;
    if (dAbordTenu)
        lock.ecrire(QByteArray::number(detenteur.pid()).rightJustified(10, ' ') + '\n');
    QVERIFY(QFile::link(revenu.chemin(), parId));
    if (dAbordTenu) {
        // Followed there already, the first tries refused: it is still said once it opens.
        QTRY_COMPARE_WITH_TIMEOUT(port.etatLigne(), EtatLigne::Occupe, 10000);
        QCOMPARE(port.peripherique(), parId);
        lock.enlever();
    }

    QVERIFY(retour.wait(15000));
    QCOMPARE(retour.at(0).at(0).toString(),
             QStringLiteral("COM1 (%1 → %2) : le périphérique est revenu sous %2 : port rouvert, "
                            "mêmes paramètres.")
                 .arg(parId, revenu.chemin()));
    QCOMPARE(port.etatLigne(), EtatLigne::Rouvert);
    QCOMPARE(texteEtatLigne(1, port.peripherique(), port.parametres(), port.etatLigne(),
                            port.detailEtatLigne()),
             QStringLiteral("COM1 : rouvert, revenu sous %1 — %2, 300 Bd 8N1")
                 .arg(revenu.chemin(), parId));
    port.output(QByteArrayLiteral("\x0D\x4F\x31\x0A"));
    QByteArray recu; // the line writes from the event loop
    QTRY_VERIFY_WITH_TIMEOUT((recu += revenu.lire(4 - recu.size(), 10), recu.size() == 4), 5000);
    QCOMPARE(recu, QByteArrayLiteral("\x0D\x4F\x31\x0A"));
    QCOMPARE(autreAdaptateur.lire(1, 100), QByteArray());
}

// Reopened the moment its node is back, before udev has made its name by identity, the
// adapter keeps the name it had: lost again, and back under another node, it is still found.
void TestPortSerie::retourAvantLesNomsDUdev()
{
    AdaptateurUdev a;
    QCOMPARE(a.ouvrir(), QString());
    const QString& nom = a.nom;
    const QString& parId = a.parId;
    QSignalSpy perte(&a.port, &PortSerie::portPerdu);
    QSignalSpy retour(&a.port, &PortSerie::portRetrouve);

    // Unplugged, then back under the same node, udev's names not made yet.
    a.pty.reset();
    QVERIFY(perte.wait(5000));
    QVERIFY(QFile::remove(nom));
    QVERIFY(QFile::remove(parId));
    a.pty = std::make_unique<Pty>();
    QVERIFY(QFile::link(a.pty->chemin(), nom));
    QVERIFY(retour.wait(15000));

    // Unplugged again, and back under another node, its old one gone.
    a.pty.reset();
    QVERIFY(perte.wait(5000));
    QVERIFY(QFile::remove(nom));
    Pty revenu;
    QVERIFY(QFile::link(revenu.chemin(), parId));
    QVERIFY(retour.wait(15000));
    QCOMPARE(retour.at(1).at(0).toString(),
             QStringLiteral("COM1 (%1 → %2) : le périphérique est revenu sous %2 : port rouvert, "
                            "mêmes paramètres.")
                 .arg(parId, revenu.chemin()));
}

// The adapters the kernel has but the serial library does not list yet are found, and every
// port is given its name by identity and whether it is the console.
void TestPortSerie::portsDuNoyauEtNomsStables()
{
    QTemporaryDir racine;
    const QDir r(racine.path());
    for (const char* d : {"class/ttyS0", "class/ttyUSB0", "class/ttyACM1", "dev", "serial/by-id"})
        QVERIFY(r.mkpath(QLatin1String(d)));
    for (const char* f : {"dev/ttyS0", "dev/ttyUSB0"}) {
        QFile noeud(r.filePath(QLatin1String(f)));
        QVERIFY(noeud.open(QIODevice::WriteOnly));
    }
    const QString usb = r.filePath(QStringLiteral("dev/ttyUSB0"));
    const QString parId = r.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_A1-port0"));
    QVERIFY(QFile::link(usb, parId));

    const QStringList adaptateurs =
        adaptateursDuNoyau(r.filePath(QStringLiteral("class")), r.filePath(QStringLiteral("dev")));
    QCOMPARE(adaptateurs, QStringList{usb}); // ttyACM1 has no node yet
    const QString uart = r.filePath(QStringLiteral("dev/ttyS0"));
    const QList<PortPresent> ports =
        completerPorts({PortPresent(uart, QStringLiteral("16550A"))}, adaptateurs, {uart},
                       r.filePath(QStringLiteral("serial")));
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports[0].chemin, uart);
    QCOMPARE(ports[0].description, QStringLiteral("16550A"));
    QVERIFY(ports[0].console);
    QCOMPARE(ports[0].parIdentite, QString());
    QCOMPARE(ports[1].chemin, usb);
    QVERIFY(!ports[1].console);
    QCOMPARE(ports[1].parIdentite, parId);
    QCOMPARE(nomStable(usb, r.filePath(QStringLiteral("serial"))), parId);
}

// The watch alone, on a folder of its own: a first try soon after it is armed, one try for a
// burst of changes in the folder, and none once it is stopped, neither for a change nor from
// its slow timer.
void TestPortSerie::veilleDuRetour()
{
    QTemporaryDir dossier;
    const auto creer = [&](const QString& nom) {
        QFile f(dossier.filePath(nom));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    VeilleRetour veille;
    QSignalSpy essais(&veille, &VeilleRetour::essayer);
    veille.armer(dossier.filePath(QStringLiteral("com1")));
    QVERIFY(essais.wait(1000));

    creer(QStringLiteral("a"));
    creer(QStringLiteral("b"));
    creer(QStringLiteral("c"));
    QTRY_COMPARE_WITH_TIMEOUT(essais.count(), 2, 500);
    QTest::qWait(3 * VeilleRetour::kDelaiApresChangement.count());
    QCOMPARE(essais.count(), 2); // well before the slow timer's next try

    veille.arreter();
    creer(QStringLiteral("d"));
    // A change tries within kDelaiApresChangement, and the slow timer, set to twice the first
    // pause by the last try, would try by then: neither does once it is stopped.
    QTest::qWait(2 * VeilleRetour::kPremierePause.count() +
                 3 * VeilleRetour::kDelaiApresChangement.count());
    QCOMPARE(essais.count(), 2);
}

QTEST_GUILESS_MAIN(TestPortSerie)
#include "tst_portserie.moc"
