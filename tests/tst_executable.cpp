// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Attente.h"
#include "CommeNobody.h"
#include "Outils.h"
#include "Processus.h"
#include "Pty.h"
#include "ServeurX.h"
#include "Simulateur.h"
#include "serial/PortTermios.h"
#include "serial/VerrouLigne.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace volet;

namespace {

// The windows are looked up by title, so this text must match the program's main window exactly.
// Tests wait for it to prove the program is up, or give the lookup only 300 and expect 0 to prove
// that the main window stayed away.
const QString kTitre = QStringLiteral("Commande de volet (COM1 300 Bds)");

// Read from the environment at each call and empty when VOLET_EXE is not set; initTestCase turns
// that case away before a test can start an empty path.
QString executable() { return qEnvironmentVariable("VOLET_EXE"); }

// The program (or `programme`) started with `peripherique` as COM1; `avantExec` runs in the
// child just before it becomes the program.
struct Volet {
    // Public because the tests signal the process, read its streams and check its status directly.
    QProcess processus;
    // Returns as soon as the start is requested, so a test still has to wait for what it needs:
    // the process started, the port held, a window shown. `env` is copied, so one environment can
    // serve several programs.
    Volet(const QProcessEnvironment& env, const QString& peripherique, QStringList arguments = {},
          const QString& programme = executable(), std::function<void()> avantExec = {})
    {
        QProcessEnvironment e = env;
        // Inserted even when `peripherique` is empty. The variable is then present but empty, and
        // the tests that pass an empty path count on the program turning to its settings file in
        // that case.
        e.insert(QStringLiteral("VOLET_COM1"), peripherique);
        processus.setProcessEnvironment(e);
        // Asked to end if this suite dies first, so that it gives its line and lock back.
        processus.setChildProcessModifier([avantExec] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // This runs between fork and exec, in the child's own copy of memory: what it changes
            // there never reaches the test, while descriptors, limits, signal mask and session
            // carry over into the program. Keep such functions to plain system calls, with strings
            // prepared by the parent beforehand.
            if (avantExec)
                avantExec();
        });
        // The environment and the child modifier are read at the start, so both have to be set
        // above this line.
        processus.start(programme, arguments);
    }
    // A failed QVERIFY returns from the test function, so this destructor is what ends the program
    // on the early exits too. Tests declare their Pty or Simulateur before their Volet, so that
    // the program is stopped before its line is destroyed.
    ~Volet()
    {
        // A lock left by a killed program would be another test's busy line.
        arreterProcessus(processus);
    }
    // Waits for the end, 10 s by default, and returns false when the program is still running
    // after that. A process that could not start is NotRunning as well, so true alone does not
    // prove that it ran: callers go on to check the exit status and code.
    bool finit(int delaiMs = 10000)
    {
        // The state is checked first because waitForFinished returns false for a process that has
        // already ended, which would read as a timeout.
        return processus.state() == QProcess::NotRunning || processus.waitForFinished(delaiMs);
    }
    // Standard error, once it holds `attendu`.
    QString erreurs(const QString& attendu)
    {
        // Each read drains the channel, so the pieces are gathered here across the polls, and a
        // later call sees only what came since. When the wait runs out, the text so far is
        // returned all the same: callers must check again that it holds what they wanted, and can
        // then show it in the failure message.
        QString texte;
        attendre([&] {
            texte += QString::fromLocal8Bit(processus.readAllStandardError());
            return texte.contains(attendu);
        });
        return texte;
    }
};

// The settings file a user writes by hand, in the configuration folder `dossier`; its path,
// or nothing when it could not be written.
QString ecrireReglages(const QString& dossier)
{
    // The device written below does not exist. Its name comes back in the program's error message,
    // which shows that this file was the one chosen.
    const QString chemin = dossier + QStringLiteral("/volet/volet.conf");
    QFile fichier(chemin);
    // The folder is made first, as opening a file does not create its parents. The text may still
    // be in QFile's buffer after the write; it reaches the disk when `fichier` is destroyed at the
    // return, before a caller can start the program.
    if (!QDir(dossier).mkpath(QStringLiteral("volet")) || !fichier.open(QIODevice::WriteOnly) ||
        fichier.write("COM1=/dev/volet-du-fichier\n") <= 0)
        return {};
    return chemin;
}

// The suite's own environment with Qt's offscreen platform, for tests that look at signals, ports
// and standard error but at no window. Tests that need real windows take the environment of a
// ServeurX instead.
QProcessEnvironment horsEcran()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

// Each test runs the real program as a child process and judges it from outside: its exit status,
// its standard error and output, its windows on a private X server, and the line's lock, holder
// and terminal settings. The usual path is a Pty or a Simulateur as COM1, then the program on it,
// a wait for a visible state, an event such as a signal or a key, and the checks. QtTest feeds a
// slot from the table slot that bears its name with _data added, column names matching the QFETCH
// names.
class TestExecutable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signalDArret_data();
    void signalDArret();
    void motsDInformation_data();
    void motsDInformation();
    void signalDesLeDemarrage_data();
    void signalDesLeDemarrage();
    void signauxImpossibles();
    void peripheriqueAbsent();
    void terminauxRefuses_data();
    void terminauxRefuses();
    void reglageDuFichier_data();
    void reglageDuFichier();
    void reglageIllisible();
    void entreesAuDemarrage_data();
    void entreesAuDemarrage();
    void portDetenu();
    void perteEtRetourSurLaSortieDErreur();
    void permissionRefusee_data();
    void permissionRefusee();
    void verrousCommeUnAutreUtilisateur_data();
    void verrousCommeUnAutreUtilisateur();
    void boutonFinAuClavier_data();
    void boutonFinAuClavier();
    void classeDeFenetre();
    void fermetureSousLaBoite();
    void erreurSansLecteur();
    void affichageRompu();
    void lectureSansGestionnaireDeFenetres();
    void droitsDonnesPlusTard();
    void diagnostic_data();
    void diagnostic();

private:
    // One X server shared by the tests that need windows. As windows are found by title, a program
    // left running by one test would be found by the next, so each test has to end its own. Tests
    // that kill the server or want no window manager make their own ServeurX.
    std::unique_ptr<ServeurX> m_x;
};

void TestExecutable::initTestCase()
{
    // QtTest runs no other test function once initTestCase has failed, so a wrong path is reported
    // once here instead of as a failure of each test.
    QVERIFY2(QFileInfo(executable()).isExecutable(), "VOLET_EXE must name the built program");
    // Made here and not in a constructor, so that a server that does not come up is reported with
    // its reason through QVERIFY2.
    m_x = std::make_unique<ServeurX>();
    QVERIFY2(m_x->pret(), qPrintable(m_x->erreur()));
}

// Also serves signalDesLeDemarrage, which takes the same signals at another moment. Left to their
// default action, these three would kill the process.
void TestExecutable::signalDArret_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The termination of the program ends it through its way out: status 0, port released.
void TestExecutable::signalDArret()
{
    QFETCH(int, signal);
    Pty pty;
    Volet volet(horsEcran(), pty.chemin());
    QVERIFY(volet.processus.waitForStarted());
    // Two waits, since the port alone does not show that the event loop is running. The signal
    // here must arrive in the loop; the one that comes before it is signalDesLeDemarrage's case.
    QVERIFY2(attendre([&] { return tientLePort(volet.processus.processId(), pty.chemin()); }),
             "volet never took the port");
    QVERIFY2(attendre([&] { return dansSaBoucle(volet.processus.processId()); }),
             "volet never reached its event loop");
    // The control for the check after the end: a free port there means something only if it was
    // found taken here.
    QVERIFY(!portLibre(pty.chemin()));
    QCOMPARE(::kill(pid_t(volet.processus.processId()), signal), 0);
    QVERIFY(volet.finit());
    // A process killed by the signal itself would be reported as CrashExit. NormalExit with code 0
    // shows that the program caught it and returned by itself.
    QCOMPARE(volet.processus.exitStatus(), QProcess::NormalExit);
    QCOMPARE(volet.processus.exitCode(), 0);
    QVERIFY(portLibre(pty.chemin()));
    QCOMPARE(pty.lire(1, 50), QByteArray()); // starting and ending send nothing
}

// `debut` is how the output starts and `fin` how it ends. An empty `fin` makes the test look for
// `debut` at both ends, and an empty `debut` means that no answer is expected and the program must
// start as usual.
void TestExecutable::motsDInformation_data()
{
    QTest::addColumn<QString>("programme");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("debut");
    QTest::addColumn<QString>("fin");
    const QString version = QStringLiteral(VOLET_VERSION);
    // The journal's part, in between, is tst_journal's.
    const QString aide = QFileInfo(executable()).canonicalFilePath() + QStringLiteral("Aide.TXT");
    // The help file's path is the program's canonical path with the suffix put straight after it,
    // without a separator: a program at /opt/volet gives /opt/voletAide.TXT. Links are resolved
    // first, so a linked program still names the file beside the real one.
    QTest::newRow("volet --help")
        << "volet" << QStringList{"--help"}
        << "Usage : volet [mot…]\n"
           "Commande d'un volet roulant sur le port série COM1, à 300 bauds, 8N1.\n"
           "\n"
           "  wqx            en toute casse, même dans un mot : montre le bouton « fin »\n"
           "  --ouvrir       ouvre le volet 1, comme son bouton « Ouverture »\n"
           "  --fermer       le ferme, comme « Fermeture »\n"
           "  --arreter      l'arrête, comme « Arrêt » (ou --arrêter)\n"
           "  --etat         sa position, son mouvement et l'état de COM1, sur une ligne\n"
           "                 (ou --état) ; --etat=cles : une ligne Nom=valeur par propriété\n"
           "  --diagnostic   examine les ports série, le choix de COM1 et les pièges de la\n"
           "                 machine, sans rien ouvrir ni changer\n"
           "  --help, -h     affiche ce mode d'emploi\n"
           "  --version      affiche la version\n"
           "\n"
           "Un seul volet tourne par session : lancé de nouveau, il montre la fenêtre de\n"
           "celui qui tourne. Les commandes vont à celui-ci par le bus de session\n"
           "(org.example.volet) ; sans programme qui tourne, une commande le démarre à côté\n"
           "d'elle, détaché, et rend la main en 5 s au plus. Lancé avec un autre VOLET_COM1,\n"
           "volet tourne à côté, sans pouvoir être piloté de l'extérieur.\n"
           "\n"
           "COM1 est le périphérique de VOLET_COM1 si elle est donnée, sinon celui de la ligne\n"
           "COM1=… de ~/.config/volet/volet.conf (écrite à la main : le lanceur du bureau ne\n"
           "donne pas de variable), sinon /dev/ttyS0 s'il existe vraiment et n'est pas la\n"
           "console du système, sinon le seul adaptateur USB-série branché. Une ligne qu'un\n"
           "autre programme tient n'est jamais prise. Un adaptateur débranché est suivi à son\n"
           "retour, même sous un autre nom ; son nom /dev/serial/by-id/… reste le sien.\n"
           "  Exemple : VOLET_COM1=/dev/ttyUSB0 volet\n"
           "  Dans volet.conf : COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0\n"
           "VOLET_JOURNAL=FICHIER (ou la ligne JOURNAL=FICHIER de volet.conf, relative au\n"
           "dossier personnel) tient le journal de la ligne"
        << "Fichier d'aide : " + aide +
               "\n"
               "\n"
               "Code de retour :\n"
               "  0   fin normale ; une commande prise ; --diagnostic : COM1 s'ouvrirait\n"
               "  1   le port n'a pas pu être ouvert ; une commande refusée, avec la raison ;\n"
               "      --diagnostic : COM1 ne s'ouvrirait pas\n"
               "  2   une option inconnue, ou deux commandes à la fois\n"
               "  3   --etat : aucun volet ne tourne dans cette session\n";
    QTest::newRow("volet --version")
        << "volet" << QStringList{"--version"} << "volet " + version + "\n"
        << "";
    // A plain word in front of an option must not hide it: the answer is the same as for --version
    // alone.
    QTest::newRow("avec le mot d'essai")
        << "volet" << QStringList{"wqx", "--version"} << "volet " + version + "\n"
        << "";
    QTest::newRow("volet-sim --help")
        << "volet-sim" << QStringList{"--help"}
        << "Usage : volet-sim [LIEN]\n"
           "        volet-sim --port PÉRIPHÉRIQUE\n"
           "L'automate d'un volet roulant au bout d'un pseudo-terminal, à 300 bauds 8N1.\n"
           "La première ligne écrite est le chemin du port à ouvrir ; LIEN, s'il est donné,\n"
           "devient un lien symbolique vers lui. Ensuite, une ligne par trame reçue.\n"
           "SIGUSR1 débranche puis rebranche le câble ; SIGINT ou SIGTERM l'arrête.\n"
           "--port PÉRIPHÉRIQUE : l'automate sur ce port série-là (un adaptateur relié à\n"
           "celui de volet par un câble null-modem), pour essayer une vraie ligne.\n"
        << "";
    QTest::newRow("volet-sim --version")
        << "volet-sim" << QStringList{"--version"} << "volet-sim " + version + "\n"
        << "";
    // Only the exact words: a plain word is no option, and the program starts as before
    // (an unknown option is refused: TestBus::options).
    QTest::newRow("un mot qui n'est pas une option n'est pas pris")
        << "volet" << QStringList{"HELP"} << ""
        << "";
}

// --help and --version answer and end, with no window, no port and no display needed.
void TestExecutable::motsDInformation()
{
    QFETCH(QString, programme);
    QFETCH(QStringList, arguments);
    QFETCH(QString, debut);
    Pty pty;
    // The `programme` column selects the binary: the program itself, or the simulator whose path
    // VOLET_SIM gives. VOLET_COM1 is set for both.
    Volet volet(horsEcran(), pty.chemin(), arguments,
                programme == QLatin1String("volet") ? executable()
                                                    : qEnvironmentVariable("VOLET_SIM"));
    QProcess& p = volet.processus;
    QVERIFY(p.waitForStarted());
    // No answer is expected, so nothing will end the program by itself: holding the port is the
    // proof that it started as usual, and SIGTERM then ends it. The branch returns before `fin` is
    // fetched, as there is no output to compare.
    if (debut.isEmpty()) {
        QVERIFY2(attendre([&] { return tientLePort(p.processId(), pty.chemin()); }),
                 "the program did not start as usual");
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        return;
    }
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString sortie = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY2(sortie.startsWith(debut), qPrintable(sortie));
    QFETCH(QString, fin);
    // With an empty `fin`, starting and ending with the same text leaves no room for a stray line
    // before or after a one-line answer.
    QVERIFY2(sortie.endsWith(fin.isEmpty() ? debut : fin), qPrintable(sortie));
    QVERIFY(portLibre(pty.chemin()));
}

// QtTest finds a table by the test's name, so sharing the rows takes a function of this name that
// forwards to the other.
void TestExecutable::signalDesLeDemarrage_data() { signalDArret_data(); }

// A signal sent at the very start, before the program could do anything: started with it
// blocked, the program finds it pending the moment it takes the signals, first thing in
// main, and ends through its way out all the same.
void TestExecutable::signalDesLeDemarrage()
{
    QFETCH(int, signal);
    Pty pty;
    // The signal mask survives exec. Blocked in the child beforehand, a signal that comes before
    // the program is ready for it stays pending; unblocked, it would take its default action and
    // the status would be CrashExit. Only the row's own signal is blocked.
    Volet programme(horsEcran(), pty.chemin(), {}, executable(), [signal] {
        sigset_t bloque;
        sigemptyset(&bloque);
        sigaddset(&bloque, signal);
        ::sigprocmask(SIG_BLOCK, &bloque, nullptr);
    });
    QProcess& volet = programme.processus;
    QVERIFY(volet.waitForStarted());
    // Sent as soon as the start is confirmed, without waiting for the port or the loop as
    // signalDArret does.
    QCOMPARE(::kill(pid_t(volet.processId()), signal), 0);
    QVERIFY(volet.waitForFinished(10000));
    QCOMPARE(volet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(volet.exitCode(), 0);
    QVERIFY(portLibre(pty.chemin()));
}

// With no descriptor to spare, the stop signals cannot be made ready: that is said, and the
// program ends at once with an error, before it touches the line.
void TestExecutable::signauxImpossibles()
{
    Pty pty;
    Volet volet(horsEcran(), pty.chemin(), {}, executable(), [] {
        // Room for the one file the loader opens at a time, not for the signals' two ends:
        // one free descriptor, the lowest that the program will not find open.
        int libre = 0;
        // Finds the lowest number that will be free after exec: one that is closed now, or that
        // exec will close because it is marked FD_CLOEXEC. With 0, 1 and 2 inherited and 3 marked
        // close-on-exec, the loop stops at 3.
        while (::fcntl(libre, F_GETFD) >= 0 && !(::fcntl(libre, F_GETFD) & FD_CLOEXEC))
            ++libre;
        // The limit is one more than the highest number that may be handed out. With libre at 3 it
        // is 4, so descriptor 3 can be opened, closed and opened again, but two new ones cannot
        // exist together. The hard limit is lowered too, so that a program without privileges
        // cannot raise it back.
        const rlimit limite{rlim_t(libre + 1), rlim_t(libre + 1)};
        ::setrlimit(RLIMIT_NOFILE, &limite);
    });
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitStatus(), QProcess::NormalExit);
    QCOMPARE(volet.processus.exitCode(), 1);
    const QString erreurs = QString::fromLocal8Bit(volet.processus.readAllStandardError());
    // The system's own reason stands between the parentheses and is left out of the comparison.
    // Checking the start and the end of the whole text also shows that no other line was printed
    // around this one.
    QVERIFY2(erreurs.startsWith(
                 QStringLiteral("volet : erreur : impossible de préparer les signaux d'arrêt (")) &&
                 erreurs.endsWith(QStringLiteral(").\n")),
             qPrintable(erreurs));
    QVERIFY(portLibre(pty.chemin()));
}

// A missing device is reported before the window shows; OK ends the program with an error.
void TestExecutable::peripheriqueAbsent()
{
    Volet volet(m_x->environnement(), QStringLiteral("/dev/volet-absent"));
    // The box's own window, under a title different from the main window's, so the two lookups
    // cannot be confused.
    const qulonglong boite = m_x->attendreFenetre(QStringLiteral("volet : erreur"));
    QVERIFY2(boite != 0, "no error box");
    // Looked up while the box is still waiting for an answer, which is when a main window shown
    // too early would be visible beside it.
    QCOMPARE(m_x->attendreFenetre(kTitre, 300), 0ull);
    const QString ligne = QStringLiteral(
        "volet : erreur : COM1 (/dev/volet-absent) : le périphérique n'existe pas.\n");
    const QString pistes = QStringLiteral("Pour tout examiner : volet --diagnostic\n");
    // The wait is for the hint, then both lines are checked, so the error line has to have arrived
    // by the time the hint has.
    const QString erreurs = volet.erreurs(pistes);
    QVERIFY2(erreurs.contains(ligne) && erreurs.contains(pistes), qPrintable(erreurs));
    // The keys are sent without naming a window, so the box must have the focus before Return is
    // pressed.
    QVERIFY(m_x->activer(boite));
    m_x->touches({QStringLiteral("Return")});
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitCode(), 1);
}

// The session's number is known only once the program runs, so the reason keeps its %1 until the
// test fills it in. A reason without a marker, like that of /dev/null, goes through unchanged.
void TestExecutable::terminauxRefuses_data()
{
    QTest::addColumn<QString>("com1"); // @: the pseudo-terminal that is the program's own
    QTest::addColumn<QString>("raison");
    const QString session = QStringLiteral("c'est le terminal d'une session en cours (session "
                                           "%1) : ce qui s'y tape irait au volet. Il n'est pas "
                                           "pris.");
    QTest::newRow("/dev/tty, le terminal d'où il est lancé") << "/dev/tty" << session;
    QTest::newRow("son propre terminal, par son nom") << "@" << session;
    QTest::newRow("/dev/null, qui n'est pas un terminal") << "/dev/null"
                                                          << "ce n'est pas un port série.";
}

// Started from a terminal (its own session, the pseudo-terminal its controlling terminal),
// the program never takes a session's terminal, which a set-up from the background would
// also be stopped on, nor what is no terminal: said, the box shown, status 1, and the
// terminal's settings as they were.
void TestExecutable::terminauxRefuses()
{
    QFETCH(QString, com1);
    QFETCH(QString, raison);
    Pty pty;
    // Taken before the program starts, to be compared field by field once it has refused the
    // terminal.
    const termios avant = pty.reglages();
    // Encoded here in the parent, so that the child has only system calls to make between fork and
    // exec.
    const QByteArray terminal = QFile::encodeName(pty.chemin());
    const QString nom = com1 == u"@" ? pty.chemin() : com1;
    Volet volet(m_x->environnement(), nom, {}, executable(), [terminal] {
        ::setsid();
        // setsid has just made the child the leader of a session without a controlling terminal,
        // which TIOCSCTTY requires. O_NOCTTY keeps the open from attaching the terminal by itself,
        // so the ioctl decides and its result is checked. The terminal stays attached after this
        // descriptor is closed.
        const int fd = ::open(terminal.constData(), O_RDWR | O_NOCTTY);
        // If the terminal cannot be attached, the case would test something else: the child leaves
        // with 99, a status that the checks below do not accept.
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
            ::_exit(99);
        ::close(fd);
    });
    QVERIFY(volet.processus.waitForStarted());
    // The reason's own %1 is replaced before it goes into the line, because the two-argument form
    // of arg fills both places in one pass and does not look into the text it inserts. The
    // program's PID is also its session's number, as it called setsid itself and exec keeps the
    // PID.
    const QString ligne =
        QStringLiteral("volet : erreur : COM1 (%1) : %2\n")
            .arg(nom, QString(raison).replace(QLatin1String("%1"),
                                              QString::number(volet.processus.processId())));
    const QString erreurs = volet.erreurs(ligne);
    QVERIFY2(erreurs.contains(ligne), qPrintable(erreurs));
    const qulonglong boite = m_x->attendreFenetre(QStringLiteral("volet : erreur"));
    QVERIFY2(boite != 0, "no error box");
    QVERIFY(m_x->activer(boite));
    m_x->touches({QStringLiteral("Return")});
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitCode(), 1);
    const termios apres = pty.reglages();
    QCOMPARE(apres.c_lflag, avant.c_lflag);
    QCOMPARE(apres.c_iflag, avant.c_iflag);
    QCOMPARE(cfgetospeed(&apres), cfgetospeed(&avant));
}

// Neither device exists. The name quoted in the error message therefore tells which of the two
// sources the program followed, with no real line needed.
void TestExecutable::reglageDuFichier_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("choisi");
    QTest::newRow("sans VOLET_COM1 : le fichier") << ""
                                                  << "/dev/volet-du-fichier";
    QTest::newRow("VOLET_COM1 l'emporte") << "/dev/volet-de-la-variable"
                                          << "/dev/volet-de-la-variable";
}

// What a launcher cannot say in a variable, the settings file says.
void TestExecutable::reglageDuFichier()
{
    QFETCH(QString, variable);
    QFETCH(QString, choisi);
    QTemporaryDir configuration;
    QVERIFY(!ecrireReglages(configuration.path()).isEmpty());
    QProcessEnvironment env = m_x->environnement();
    // Points the program at the temporary folder, so that the settings of whoever runs the suite
    // play no part.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    Volet volet(env, variable);
    const QString attendu = QStringLiteral("COM1 (%1) : le périphérique n'existe pas.").arg(choisi);
    const QString erreurs = volet.erreurs(attendu);
    QVERIFY2(erreurs.contains(attendu), qPrintable(erreurs));
    const qulonglong boite = m_x->attendreFenetre(QStringLiteral("volet : erreur"));
    QVERIFY2(boite != 0, "no error box");
    QVERIFY(m_x->activer(boite));
    m_x->touches({QStringLiteral("Return")});
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitCode(), 1);
}

// A settings file the user may not read is said, not silently passed over. The file is
// closed to everyone; root, whom no mode keeps out, starts the program as nobody, for whom
// it is another user's file.
void TestExecutable::reglageIllisible()
{
    // Filled only when the suite runs as root. It is then both the means to start the program
    // under another account and the mark, tested below, that this has to be done.
    std::optional<CommeNobody> nobody;
    if (::geteuid() == 0) {
        nobody.emplace();
        QVERIFY(nobody->pret());
    }
    QTemporaryDir configuration;
    // Mode 0705. A temporary folder starts open to its owner alone; another account has to be able
    // to enter it, or the refusal would come from the folder and not from the file's own mode.
    QVERIFY(QFile::setPermissions(configuration.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadOther |
                                                            QFile::ExeOther));
    const QString chemin = ecrireReglages(configuration.path());
    QVERIFY(!chemin.isEmpty());
    QVERIFY(QFile::setPermissions(chemin, {}));
    // Checks the premise: either this process really cannot open the file, or the program will run
    // as nobody. A file still readable to the program would make the rest prove nothing.
    QVERIFY(!QFile(chemin).open(QIODevice::ReadOnly) || nobody);
    QProcessEnvironment env = m_x->environnement();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    env.insert(QStringLiteral("VOLET_COM1"), QStringLiteral("/dev/volet-absent"));
    // A bare QProcess, because CommeNobody has its own way of starting the program. What Volet's
    // constructor sets, VOLET_COM1 included, is therefore set by hand above.
    QProcess volet;
    if (nobody) {
        nobody->demarrer(volet, env, executable());
    } else {
        volet.setProcessEnvironment(env);
        volet.start(executable());
    }
    const QString attendu = QStringLiteral("volet : COM1 : le fichier de réglages %1 ne peut pas "
                                           "être lu (accès refusé) : son réglage COM1 n'est pas "
                                           "pris.\n")
                                .arg(chemin);
    // Waits for the error about the missing device, which comes after the remark on the settings
    // file; startsWith then shows that the remark was the very first thing said.
    QString erreurs;
    attendre([&] {
        erreurs += QString::fromLocal8Bit(volet.readAllStandardError());
        return erreurs.contains(QStringLiteral("n'existe pas"));
    });
    QVERIFY2(erreurs.startsWith(attendu), qPrintable(erreurs));
    // The program is still running behind its error box, so it is ended here without answering the
    // box.
    arreterProcessus(volet);
}

// `entree` is a key that entreesAuDemarrage turns into a set-up; a key it does not know fails the
// test. In `erreurs`, %1 stands for the settings file, %2 for the journal and %3 for the display's
// name, as these paths and names exist only once the test runs.
void TestExecutable::entreesAuDemarrage_data()
{
    QTest::addColumn<QString>("entree");
    QTest::addColumn<QString>("erreurs"); // what standard error says first; %1: the file
    QTest::addColumn<int>("code");        // -1: the program runs, holding the port
    // Has two markers, of which a row fills only the second: passing the text "%1" as the first
    // argument puts the marker back in its place, for the test to replace with the real path.
    const QString nonPris = QStringLiteral("volet : COM1 : le fichier de réglages %1 %2 : son "
                                           "réglage COM1 n'est pas pris.\n");
    QTest::newRow("réglages : un tube nommé, ouvert sans l'attendre")
        << "réglages tube"
        << nonPris.arg(QStringLiteral("%1"), "est un tube nommé, pas un fichier ordinaire") << -1;
    // 209715200 is 200 × 1024 × 1024. The size appears in full in the message, so the row and its
    // expected text have to change together.
    QTest::newRow("réglages : 200 Mio, jamais lus")
        << "réglages 209715200"
        << nonPris.arg(QStringLiteral("%1"), "fait 209715200 octets, bien plus qu'un fichier de "
                                             "réglages (64 Kio au plus)")
        << -1;
    // 64 × 1024 is 65536, and this size is already refused. With the next row, at 65535, it pins
    // the limit from both sides.
    QTest::newRow("réglages : 64 Kio tout juste, refusés")
        << "réglages 65536"
        << nonPris.arg(QStringLiteral("%1"), "fait 65536 octets, bien plus qu'un fichier de "
                                             "réglages (64 Kio au plus)")
        << -1;
    QTest::newRow("réglages : un octet de moins, pris") << "réglages 65535"
                                                        << "" << -1;
    // A launcher sets no variable: the journal is asked for in the file too.
    QTest::newRow("réglages : JOURNAL=, relatif au dossier personnel") << "réglages JOURNAL"
                                                                       << "" << -1;
    QTest::newRow("réglages : marque d'ordre des octets et fins de ligne CRLF, pris")
        << "réglages BOM CRLF"
        << "" << -1;
    // The journal at the process's file-size limit: its write fails (no SIGXFSZ), and the
    // program goes on with the line.
    QTest::newRow("journal : la limite de taille du processus atteinte")
        << "ulimit -f"
        << "volet : le journal « %2 » s'arrête : le fichier a atteint la plus grande taille "
           "permise (par le système de fichiers, ou par la limite du processus, ulimit -f). Le "
           "programme continue sans journal.\n"
        << -1;
    // With standard error closed there is nothing to read from the program, so no text is
    // expected; the test looks at its descriptors instead.
    QTest::newRow("entrée, sortie et erreur standard fermées") << "fermées"
                                                               << "" << -1;
    QTest::newRow("sans affichage : dit en français, avant la boîte à outils")
        << "sans affichage"
        << "volet : erreur : aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : volet se lance "
           "depuis une session graphique.\n"
        << 1;
    // Named, but nobody answers there: in French too, not Qt's abort.
    QTest::newRow("un affichage X qui ne répond pas")
        << "X injoignable"
        << "volet : erreur : aucun affichage ne répond (DISPLAY=%3) : volet se lance depuis une "
           "session graphique qui tourne.\n"
        << 1;
    // Not the display: the toolkit's own words (which the line ends), then why in French.
    QTest::newRow("une extension d'affichage qui n'existe pas")
        << "extension absente"
        << "volet : erreur : la bibliothèque graphique n'a pas pu démarrer ; ses messages, "
           "ci-dessus, disent pourquoi.\n"
        << 1;
    QTest::newRow("un affichage Wayland qui ne répond pas")
        << "Wayland injoignable"
        << "volet : erreur : aucun affichage ne répond (WAYLAND_DISPLAY=%3) : volet se lance "
           "depuis une session graphique qui tourne.\n"
        << 1;
}

// What the program may find at its start-up that it did not choose: a settings file that is
// no file, or a huge one; its standard descriptors closed; no display at all. It says so,
// in French, and goes on, or ends with status 1 before it touches anything.
void TestExecutable::entreesAuDemarrage()
{
    QFETCH(QString, entree);
    QFETCH(QString, erreurs);
    QFETCH(int, code);
    Pty pty;
    QTemporaryDir configuration;
    const QString fichier = configuration.filePath(QStringLiteral("volet/volet.conf"));
    QVERIFY(QDir(configuration.path()).mkpath(QStringLiteral("volet")));
    QProcessEnvironment env = horsEcran();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    // The file rows rest on this. Where the file is to be taken, com1 is cleared and the program
    // can reach the pseudo-terminal only by reading the file. Where the file is refused, the
    // variable still names the line, so the program can complain and yet take the port.
    QString com1 = pty.chemin();
    std::function<void()> avantExec;
    const QString journal = configuration.filePath(QStringLiteral("ligne.txt"));
    // Stays empty except in the two rows with an unreachable display, the only ones whose message
    // has a %3.
    QString affichage;
    if (entree == u"réglages JOURNAL") {
        // Each of these QFile objects lives inside its branch, so it is flushed and closed before
        // the program starts and reads the file.
        QFile f(fichier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("COM1=" + QFile::encodeName(pty.chemin()) + "\nJOURNAL=ligne.txt\n") > 0);
        // The journal's name in the file is relative to the home folder. Moving HOME here makes it
        // resolve to the very path that `journal` holds.
        env.insert(QStringLiteral("HOME"), configuration.path());
        com1.clear();
    } else if (entree == u"réglages BOM CRLF") {
        QFile f(fichier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The three bytes are UTF-8's byte order mark, placed directly before the section header.
        // Reading COM1 here requires the mark not to spoil the header and the carriage return not
        // to become part of the device's name.
        QVERIFY(f.write("\xEF\xBB\xBF[General]\r\nCOM1=" + QFile::encodeName(pty.chemin()) +
                        "\r\n") > 0);
        com1.clear(); // taken: the file's own
    } else if (entree == u"ulimit -f") {
        constexpr rlim_t kLimite = 4096;
        QFile f(journal);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4095 letters and a newline make exactly 4096 bytes, the limit set below. The journal is
        // thus full but not over, and the first byte the program adds is the one that fails.
        QCOMPARE(f.write(QByteArray(kLimite - 1, 'x') + '\n'), qint64(kLimite));
        env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
        avantExec = [] {
            const rlimit limite{kLimite, kLimite};
            ::setrlimit(RLIMIT_FSIZE, &limite);
        };
    } else if (entree == u"extension absente") {
        // A platform plugin that does not exist. Its name is looked for in the output below, to
        // show that Qt's own words come through.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("volet-absente"));
    } else if (entree == u"X injoignable" || entree == u"Wayland injoignable") {
        // The offscreen platform has to go along with the display variables, otherwise the program
        // would start without needing a display.
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(variable));
        if (entree == u"X injoignable") {
            // A display number no server of this machine has.
            int n = 700;
            // Starts at 700 and moves up past each number whose socket exists: if X700 is there
            // and X701 is not, the display named is :701.
            while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                ++n;
            affichage = QStringLiteral(":%1").arg(n);
            env.insert(QStringLiteral("DISPLAY"), affichage);
        } else {
            // This process's PID keeps the name from matching another run's. A relative Wayland
            // name is looked up in XDG_RUNTIME_DIR, here the temporary folder, where no such
            // socket exists.
            affichage = QStringLiteral("volet-absent-%1").arg(QCoreApplication::applicationPid());
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), affichage);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), configuration.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        }
    } else if (entree == u"réglages tube") {
        // Opening a named pipe for reading normally blocks until a writer comes, and none ever
        // does here. A program that waited would not reach the port and would fail the wait below.
        QCOMPARE(::mkfifo(QFile::encodeName(fichier).constData(), 0600), 0);
    } else if (entree.startsWith(u"réglages ")) {
        bool nombre = false;
        // The key's first 9 characters are the word and its space; the rest is the size, so
        // "réglages 65535" gives 65535. This branch takes whatever begins with that word, so the
        // named cases such as the pipe and the journal have to be tested above it.
        const qint64 taille = entree.mid(9).toLongLong(&nombre);
        QVERIFY2(nombre, qPrintable(QStringLiteral("entrée inconnue : ") + entree));
        QFile f(fichier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray ligne = "COM1=" + QFile::encodeName(pty.chemin()) + '\n';
        QCOMPARE(f.write(ligne), ligne.size());
        // Growing the file this way reaches 200 MiB without writing them. The COM1 line stays at
        // the start, so a file of an accepted size still names the line.
        QVERIFY(f.resize(taille)); // the rest, zeros that read as nothing
        if (erreurs.isEmpty())
            com1.clear(); // taken: the file's own
    } else if (entree == u"fermées") {
        avantExec = [] {
            // The next files a process opens take the lowest free numbers. Unless 0, 1 and 2 are
            // filled again first, the serial line could become one of them and receive what is
            // meant for standard output or error.
            for (int fd = 0; fd <= 2; ++fd)
                ::close(fd);
        };
    } else if (entree == u"sans affichage") {
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(variable));
    } else {
        QFAIL(qPrintable(QStringLiteral("entrée inconnue : ") + entree));
    }
    Volet volet(env, com1, {}, executable(), avantExec);
    QProcess& p = volet.processus;
    QVERIFY(p.waitForStarted());
    // Plain replacement is used because many of the texts lack some or all of the markers, and arg
    // prints a warning when it finds no place to fill.
    const QString attendu = QString(erreurs)
                                .replace(QStringLiteral("%1"), fichier)
                                .replace(QStringLiteral("%2"), journal)
                                .replace(QStringLiteral("%3"), affichage);
    // These programs must end by themselves, without a signal, and with the line untouched.
    if (code >= 0) {
        QVERIFY(volet.finit());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), code);
        // An exact comparison, so a message of Qt's beside ours would fail it. The missing plugin
        // is the exception: Qt's own lines come first there, and only the name and the ending are
        // fixed.
        const QString dit = QString::fromLocal8Bit(p.readAllStandardError());
        if (entree == u"extension absente")
            QVERIFY2(dit.contains(QStringLiteral("volet-absente")) && dit.endsWith(attendu),
                     qPrintable(dit));
        else
            QCOMPARE(dit, attendu);
        QVERIFY(portLibre(pty.chemin()));
        return;
    }
    QVERIFY2(attendre([&] { return tientLePort(p.processId(), pty.chemin()); }),
             "volet never took the port");
    if (entree == u"réglages JOURNAL")
        QVERIFY(attendre([&journal] {
            // The port may be held before the journal is written, so the file is opened and read
            // afresh at each poll.
            QFile f(journal);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("journal ouvert par volet");
        }));
    if (entree == u"fermées")
        for (int fd = 0; fd <= 2; ++fd)
            QCOMPARE(
                QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(p.processId()).arg(fd)),
                QStringLiteral("/dev/null"));
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(volet.finit());
    QCOMPARE(p.exitCode(), 0);
    const QString dit = QString::fromLocal8Bit(p.readAllStandardError());
    // A row without an expected message only demands that the settings file is not complained
    // about. Other lines, such as the one on the missing session bus, may still be there.
    QVERIFY2(attendu.isEmpty() ? !dit.contains(QStringLiteral("réglages")) : dit.contains(attendu),
             qPrintable(dit));
}

void TestExecutable::portDetenu()
{
    Pty pty;
    // The test itself holds the line, through the class PortTermios in its own process.
    // `detenteur` is declared before `volet` and lives to the end of the function, so the port
    // stays taken for as long as the program runs.
    PortTermios detenteur(environnementVers(pty.chemin()));
    detenteur.setCommPort(1);
    // An empty text means that the open succeeded; without it the program would find a free line
    // and show its window.
    QCOMPARE(texteDe(detenteur.setPortOpen(true)), QString());

    Volet volet(m_x->environnement(), pty.chemin());
    const qulonglong boite = m_x->attendreFenetre(QStringLiteral("volet : erreur"));
    QVERIFY2(boite != 0, "no error box");
    const QString erreurs = volet.erreurs(QStringLiteral("déjà utilisé"));
    QVERIFY2(erreurs.contains(QStringLiteral("déjà utilisé")), qPrintable(erreurs));
    QVERIFY(erreurs.contains(pty.chemin()));
    QCOMPARE(m_x->attendreFenetre(kTitre, 300), 0ull);
}

// The cable pulled out and plugged back: one line on standard error for each, as a
// technician at a terminal reads them.
void TestExecutable::perteEtRetourSurLaSortieDErreur()
{
    Simulateur sim;
    QVERIFY(sim.pret());
    // Given the simulator's link and not the device behind it: the link is the name that stays
    // when the cable comes back on another pseudo-terminal.
    Volet volet(m_x->environnement(), sim.lien);
    // The cable is pulled only once the main window is up, as a device that goes during the
    // start-up makes a failed start, not a loss.
    QVERIFY2(m_x->attendreFenetre(kTitre) != 0, "the main window did not show");
    QCOMPARE(::kill(pid_t(sim.processus.processId()), SIGUSR1), 0);
    // The simulator's lines are read in order: first the one for the unplugging, then the next,
    // which must be the plugging back.
    QVERIFY(sim.attendreLigne(QStringLiteral("débranché")));
    const QString rebranche = sim.lireLigne();
    QVERIFY2(rebranche.startsWith(QStringLiteral("rebranché : ")), qPrintable(rebranche));
    // Keeps what follows from the first slash, so "rebranché : /dev/pts/7" gives /dev/pts/7, the
    // name after the arrow in the expected line.
    const QString nouveau = rebranche.mid(rebranche.indexOf(QLatin1Char('/')));
    const QString retour = QStringLiteral("volet : COM1 (%1 → %2) : le périphérique est revenu : "
                                          "port rouvert, mêmes paramètres.\n")
                               .arg(sim.lien, nouveau);
    // By the time the loss is seen the link is gone, and the hang-up may come as either
    // error.
    const auto perte = [&](const QString& raison) {
        return QStringLiteral("volet : COM1 (%1) : le périphérique a disparu ou ne répond plus "
                              "(%2). Le port est fermé ; les commandes ne sont plus envoyées. Il "
                              "sera rouvert dès que le périphérique reviendra.\n")
            .arg(sim.lien, raison);
    };
    // The suites run with no session bus, which the program says once its line is open.
    const QString sansBus = QStringLiteral("volet : pas de bus de session : le programme ne pourra "
                                           "pas être piloté de l'extérieur (--ouvrir, --fermer, "
                                           "--arreter, --etat).\n");
    // Waits for the last of the expected lines, then compares the whole text, so a repeated or
    // additional line fails the test as surely as a missing one.
    const QString erreurs = volet.erreurs(retour);
    QVERIFY2(erreurs == sansBus +
                            perte(QStringLiteral(
                                "le périphérique a été débranché ou la ligne raccrochée")) +
                            retour ||
                 erreurs == sansBus + perte(QStringLiteral("erreur d'entrée-sortie sur la ligne")) +
                                retour,
             qPrintable(erreurs));
}

// The device belongs to root and to the group dialout in each row, and the program runs as nobody.
// The mode decides whether joining the group would help: 0660 lets the group in, 0600 lets in the
// owner alone.
void TestExecutable::permissionRefusee_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("groupeDonne"); // nobody listed in dialout, for the program alone
    QTest::addColumn<QString>("conseil");
    QTest::newRow("le groupe peut lire et écrire : le nommer")
        << 0660 << false << "doit appartenir au groupe « dialout »";
    QTest::newRow("le groupe déjà donné au compte, pas à la session : se reconnecter")
        << 0660 << true
        << "Le compte est déjà dans le groupe « dialout » qui possède le périphérique, mais pas "
           "la session en cours, ouverte avant : fermer la session et la rouvrir (id montrera "
           "alors ce groupe).";
    QTest::newRow("seul le propriétaire peut : le dire")
        << 0600 << false << "Seul son propriétaire, « root », peut ouvrir";
}

// A device the user may not open: the message says what would let them.
void TestExecutable::permissionRefusee()
{
    QFETCH(int, mode);
    QFETCH(bool, groupeDonne);
    QFETCH(QString, conseil);
    if (::geteuid() != 0)
        QSKIP("réservé à root : lancer le programme sous un compte sans accès au périphérique");
    // Points to storage that the C library may reuse at its next group lookup, so the number is
    // taken from it just below, before anything else asks.
    const group* dialout = ::getgrnam("dialout");
    if (!dialout)
        QSKIP("pas de groupe dialout sur cette machine");
    Pty pty;
    const QByteArray chemin = QFile::encodeName(pty.chemin());
    QCOMPARE(::chown(chemin.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(chemin.constData(), mode_t(mode)), 0);
    const CommeNobody nobody;
    QVERIFY(nobody.pret());
    QProcess volet;
    QProcessEnvironment env = m_x->environnement();
    env.insert(QStringLiteral("VOLET_COM1"), pty.chemin());
    // A group file of the program's own, in its own mount namespace, that lists nobody in
    // dialout: the group database gives it, the session (setpriv's --clear-groups) does not.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    const QString groupes = dossier.filePath(QStringLiteral("group"));
    // A group file's fourth field is its member list: an empty one becomes "nobody", and "alice"
    // becomes "alice,nobody". OFS must be the colon too, since awk joins a changed line again with
    // it. The copy is then mounted over /etc/group; an empty preparation changes nothing.
    const QString preparation =
        groupeDonne ? QStringLiteral("awk -F: 'BEGIN { OFS = \":\" } $1 == \"dialout\" { $4 = "
                                     "$4 == \"\" ? \"nobody\" : $4 \",nobody\" } { print }' "
                                     "/etc/group > '%1' && mount --bind '%1' /etc/group")
                          .arg(groupes)
                    : QString();
    nobody.demarrer(volet, env, executable(), {}, preparation);
    QVERIFY(m_x->attendreFenetre(QStringLiteral("volet : erreur")) != 0);
    QString erreurs;
    // The advice comes after the refusal in the same message, so the wait also asks for a final
    // newline and does not stop at a half-read line.
    attendre([&] {
        erreurs += QString::fromLocal8Bit(volet.readAllStandardError());
        return erreurs.contains(QStringLiteral("accès refusé")) &&
               erreurs.endsWith(QLatin1Char('\n'));
    });
    QVERIFY2(erreurs.contains(QStringLiteral("COM1 (") + pty.chemin()), qPrintable(erreurs));
    QVERIFY2(erreurs.contains(QStringLiteral("accès refusé")), qPrintable(erreurs));
    QVERIFY2(erreurs.contains(conseil), qPrintable(erreurs));
    volet.terminate();
    QVERIFY(volet.waitForFinished(5000));
}

// In the messages, %1 is the device, %2 the PID of the live `sleep`, and %3 what follows the first
// \"..\" in the lock's path. An empty `montage` means that a lock is left in the real folder;
// otherwise the folder itself is the obstacle and no lock is written.
void TestExecutable::verrousCommeUnAutreUtilisateur_data()
{
    QTest::addColumn<QString>("cas");
    QTest::addColumn<QString>("montage"); // mounted over the lock folder, for the program alone
    QTest::addColumn<QString>("message");
    QTest::newRow("le verrou vivant de root : kill répond EPERM, il vit")
        << "vivant de root"
        << ""
        << "COM1 (%1) : le port est déjà utilisé par sleep (PID %2).";
    QTest::newRow("le verrou périmé de root, que ce compte ne peut pas retirer")
        << "périmé de root"
        << ""
        << "COM1 (%1) : un verrou périmé, /run/lock/LCK..%3, laissé par un programme terminé de "
           "l'utilisateur « root », bloque le port, et ce compte ne peut pas le retirer : seul "
           "root le peut (rm /run/lock/LCK..%3).";
    // The reason has a mark of its own, @, filled while the table is built, so that the numbered
    // markers stay untouched for the test.
    const QString impossible = QStringLiteral(
        "COM1 (%1) : son verrou /run/lock/LCK..%3 ne peut pas être posé (@) : le port n'est pas "
        "ouvert, car minicom et les autres programmes ne le verraient pas pris. Pour y remédier, "
        "le dossier des verrous doit être ouvert à tous, comme Debian le crée : sudo chmod 1777 "
        "/run/lock.");
    const auto dossier = [&impossible](const char* nom, const char* montage,
                                       const QString& raison) {
        QTest::newRow(nom) << "dossier" << QString::fromUtf8(montage)
                           << QString(impossible).replace(QLatin1Char('@'), raison);
    };
    dossier("un dossier des verrous fermé à ce compte",
            "mount -t tmpfs -o mode=0755 tmpfs /run/lock", QStringLiteral("accès refusé"));
    // An empty file system over the whole of /run hides the lock folder, so there is none to write
    // in.
    dossier("pas de dossier des verrous", "mount -t tmpfs -o mode=0755 tmpfs /run",
            QStringLiteral("son dossier n'existe pas"));
    dossier("un dossier des verrous en lecture seule",
            "mount -t tmpfs -o ro,mode=1777 tmpfs /run/lock",
            QStringLiteral("le système de fichiers est en lecture seule"));
    // The file system's own root folder uses up the single inode, so creating a file fails as on a
    // full disk although the folder is open to all.
    dossier("un dossier des verrous plein",
            "mount -t tmpfs -o nr_inodes=1,mode=1777 tmpfs /run/lock",
            QStringLiteral("le disque est plein"));
}

// What only a user who is not root meets with locks: another user's live process, which
// this one may not signal, or stale lock, which this one may not remove; a lock folder this
// one may not write to, or none, or one read-only or full (mounted for the program alone).
// Either way the line is refused, said, and left alone.
void TestExecutable::verrousCommeUnAutreUtilisateur()
{
    QFETCH(QString, cas);
    QFETCH(QString, montage);
    QFETCH(QString, message);
    if (::geteuid() != 0)
        QSKIP("réservé à root : lancer le programme sous un autre compte");
    // A misspelt case would otherwise quietly run as one of the others, since the code below tests
    // only for a few of them.
    const QStringList connus{"vivant de root", "périmé de root", "dossier"};
    QVERIFY2(connus.contains(cas), qPrintable(cas));
    Pty pty;
    // The device is open to everyone, so nobody could use it as far as its mode goes: the refusal
    // has to come from the lock.
    QCOMPARE(::chmod(QFile::encodeName(pty.chemin()).constData(), 0666), 0);
    const QByteArray verrou = cheminVerrou(QFile::encodeName(pty.chemin()));
    // The guards run on each way out, failed checks included, in the reverse of their order: the
    // program is stopped first, then sleep, and the lock is removed last.
    const auto enlever = qScopeGuard([&] { ::unlink(verrou.constData()); });
    QProcess sleep;
    sleep.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(sleep.waitForStarted());
    const auto arreterSleep = qScopeGuard([&] { arreterProcessus(sleep); });
    // The PID is right-justified over ten characters and followed by a newline: 4321 is written as
    // six spaces and 4321, 11 bytes in all.
    QByteArray contenu = QByteArray::number(sleep.processId()).rightJustified(10, ' ') + '\n';
    if (cas == u"périmé de root") {
        // Makes the PID of a process that has just ended. The waitpid matters: until it is reaped,
        // the child remains as a zombie and its PID still answers as existing.
        const pid_t mort = ::fork();
        if (mort == 0)
            ::_exit(0);
        ::waitpid(mort, nullptr, 0);
        contenu = QByteArray::number(mort).rightJustified(10, ' ') + '\n';
    }
    // Written only for the cases in the real folder; a mount over it would hide the file from the
    // program anyway.
    if (montage.isEmpty()) {
        QFile f(QFile::decodeName(verrou));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(contenu), contenu.size());
    }
    const CommeNobody nobody;
    QVERIFY(nobody.pret());
    QProcess volet;
    QProcessEnvironment env = m_x->environnement();
    env.insert(QStringLiteral("VOLET_COM1"), pty.chemin());
    nobody.demarrer(volet, env, executable(), {}, montage);
    const auto arreter = qScopeGuard([&] { arreterProcessus(volet); });
    // For a lock named LCK..pts7, the section after the first \"..\" is pts7, which the messages
    // put back behind their own LCK.. prefix.
    const QString attendu =
        QString(message)
            .replace(QStringLiteral("%1"), pty.chemin())
            .replace(QStringLiteral("%2"), QString::number(sleep.processId()))
            .replace(QStringLiteral("%3"),
                     QFile::decodeName(verrou).section(QStringLiteral(".."), 1));
    QString erreurs;
    QVERIFY2(attendre([&] {
                 erreurs += QString::fromLocal8Bit(volet.readAllStandardError());
                 return erreurs.contains(attendu);
             }),
             qPrintable(erreurs + QStringLiteral("\nattendu : ") + attendu));
    QVERIFY(m_x->attendreFenetre(QStringLiteral("volet : erreur")) != 0);
    QCOMPARE(m_x->attendreFenetre(kTitre, 300), 0ull);
    if (montage.isEmpty()) {
        // The program may neither take over nor rewrite the lock it met, even the stale one, so
        // its content is compared byte for byte.
        QFile f(QFile::decodeName(verrou));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), contenu);
    }
}

// `finit` says whether pressing Return ends the program. The second row is the control: another
// word must leave the key without effect.
void TestExecutable::boutonFinAuClavier_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("finit");
    QTest::newRow("wqx : Entrée presse fin") << "wqx" << true;
    QTest::newRow("sans le mot : Entrée ne fait rien") << "autre" << false;
}

void TestExecutable::boutonFinAuClavier()
{
    QFETCH(QString, argument);
    QFETCH(bool, finit);
    Pty pty;
    Volet volet(m_x->environnement(), pty.chemin(), {argument});
    const qulonglong fenetre = m_x->attendreFenetre(kTitre);
    QVERIFY2(fenetre != 0, "the main window did not show");
    QVERIFY(m_x->activer(fenetre));
    m_x->touches({QStringLiteral("Return")});
    // Where the end is expected it gets 10 s. Where it is not, the program must still be running
    // after 1 s, which keeps the negative case short.
    QCOMPARE(volet.finit(finit ? 10000 : 1000), finit);
    // Return did nothing, so the program is still up; it is ended with a signal, and the status
    // and port checks below then hold for both rows.
    if (!finit) {
        QCOMPARE(::kill(pid_t(volet.processus.processId()), SIGTERM), 0);
        QVERIFY(volet.finit());
    }
    QCOMPARE(volet.processus.exitCode(), 0);
    QVERIFY(portLibre(pty.chemin()));
}

// A dock matches the window to its launcher by the window's class.
void TestExecutable::classeDeFenetre()
{
    QFile lanceur(QStringLiteral(VOLET_LANCEUR));
    QVERIFY(lanceur.open(QIODevice::ReadOnly | QIODevice::Text));
    QString classe;
    // Reads the installed launcher's own entry, so that the launcher and the window are compared
    // with each other and not only with a text repeated here.
    for (const QString& ligne : QString::fromUtf8(lanceur.readAll()).split(QLatin1Char('\n')))
        if (ligne.startsWith(QLatin1String("StartupWMClass=")))
            classe = ligne.section(QLatin1Char('='), 1);
    QCOMPARE(classe, QStringLiteral("volet"));

    Pty pty;
    Volet volet(m_x->environnement(), pty.chemin());
    const qulonglong fenetre = m_x->attendreFenetre(kTitre);
    QVERIFY2(fenetre != 0, "the main window did not show");
    QProcess xprop;
    xprop.setProcessEnvironment(m_x->environnement());
    // WM_CLASS holds two strings, the instance name and then the class. The launcher's value has
    // to be the second.
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(fenetre), QStringLiteral("WM_CLASS")});
    QVERIFY(xprop.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed(),
             QStringLiteral("WM_CLASS(STRING) = \"volet\", \"%1\"").arg(classe));
    QCOMPARE(::kill(pid_t(volet.processus.processId()), SIGTERM), 0);
    QVERIFY(volet.finit());
}

// The device goes for good while the program runs: its message stays up, and the window
// manager's close of the main window (Alt+F4 in openbox) still ends the program, status 0.
void TestExecutable::fermetureSousLaBoite()
{
    Simulateur sim;
    QVERIFY2(sim.pret(), qPrintable(sim.chemin));
    Volet volet(m_x->environnement(), sim.lien);
    // Kept from before the loss. Once the box is up, both windows bear this title and a lookup
    // could return either one.
    const qulonglong fenetre = m_x->attendreFenetre(kTitre);
    QVERIFY2(fenetre != 0, "the main window did not show");
    // The simulator ends instead of replugging, so the device does not come back and the box stays
    // up.
    sim.processus.terminate();
    QVERIFY(sim.processus.waitForFinished(5000));
    // The box has the window's title: two windows of that name.
    QString fenetres;
    // xdotool prints one window per line, and a single newline in the text is taken as two
    // windows: the main one and the box. Closing before the box is there would test an ordinary
    // close.
    QVERIFY2(attendre([&] {
                 fenetres =
                     m_x->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), QStringLiteral("^Commande de volet")});
                 return fenetres.count(QLatin1Char('\n')) == 1;
             }),
             qPrintable(fenetres));
    // The main window is made active, not the box, so that Alt+F4 goes to the window under it.
    QVERIFY(m_x->activer(fenetre));
    m_x->touches({QStringLiteral("alt+F4")});
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitStatus(), QProcess::NormalExit);
    QCOMPARE(volet.processus.exitCode(), 0);
}

// Standard error's reader is gone: the lines meant for it (Qt's own at the window's first
// show, ours) are dropped, and the program goes on with its port until asked to end.
void TestExecutable::erreurSansLecteur()
{
    Pty pty;
    Volet volet(horsEcran(), pty.chemin(), {}, executable(), [] {
        // A pipe whose reading end is closed takes the place of standard error. Each write to it
        // then fails with EPIPE and raises SIGPIPE, whose default action would kill the program.
        int tube[2];
        if (::pipe(tube) == 0) {
            ::close(tube[0]);
            ::dup2(tube[1], STDERR_FILENO);
        }
    });
    QVERIFY2(attendre([&] { return tientLePort(volet.processus.processId(), pty.chemin()); }),
             "volet never took the port");
    // Past the window's first show, and Qt's and our lines with it.
    QVERIFY2(attendre([&] { return dansSaBoucle(volet.processus.processId()); }),
             "volet never reached its event loop");
    // Reaching the loop is not enough: the program must have outlived its own writes to the broken
    // pipe, before SIGTERM is sent.
    QCOMPARE(volet.processus.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(volet.processus.processId()), SIGTERM), 0);
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitStatus(), QProcess::NormalExit);
    QCOMPARE(volet.processus.exitCode(), 0);
    QVERIFY(portLibre(pty.chemin()));
}

// The X server dies under the program: it ends, and gives the port back as it found it.
void TestExecutable::affichageRompu()
{
    // A server of its own, because it is killed below and the shared one has to serve the other
    // tests.
    ServeurX x;
    QVERIFY2(x.pret(), qPrintable(x.erreur()));
    Pty pty;
    const termios avant = pty.reglages();
    Volet volet(x.environnement(), pty.chemin());
    QVERIFY(x.attendreFenetre(kTitre) != 0);
    QVERIFY(tientLePort(volet.processus.processId(), pty.chemin()));
    const QByteArray verrou = cheminVerrou(QFile::encodeName(pty.chemin()));
    // The control for the check after the end: the lock has to exist now for its absence to show
    // that the program removed it.
    QVERIFY(QFileInfo::exists(QFile::decodeName(verrou)));
    // SIGKILL gives the server no chance to close its connections in order; the program simply
    // finds its display connection broken. Only the end itself is required afterwards, not a
    // particular exit code.
    QCOMPARE(::kill(pid_t(x.pidServeur()), SIGKILL), 0);
    QVERIFY(volet.finit());
    QVERIFY(!QFileInfo::exists(QFile::decodeName(verrou)));
    const termios apres = pty.reglages();
    QCOMPARE(cfgetospeed(&apres), cfgetospeed(&avant));
    QCOMPARE(apres.c_lflag, avant.c_lflag);
    QVERIFY(portLibre(pty.chemin()));
}

// A kiosk: an X server with no window manager, where the window is never activated. What the
// far end sends is read all the same, from the line's opening: in the journal, and the far
// end is never held up.
void TestExecutable::lectureSansGestionnaireDeFenetres()
{
    ServeurX x(false);
    QVERIFY2(x.pret(), qPrintable(x.erreur()));
    Pty pty;
    QTemporaryDir dossier;
    const QString journal = dossier.filePath(QStringLiteral("ligne.txt"));
    QProcessEnvironment env = x.environnement();
    env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
    Volet volet(env, pty.chemin());
    QVERIFY2(x.attendreFenetre(kTitre) != 0, "the main window did not show");
    // Checks the premise: no window is active, so reading cannot have been started by an
    // activation.
    QCOMPARE(x.xdotool({QStringLiteral("getactivewindow")}), QString());
    // Far more than the driver and the receive buffer hold together.
    QByteArray envoyes(64 * 1024, Qt::Uninitialized);
    // As 37 is odd, each run of 256 bytes holds every value once, and i / 256 shifts each run by
    // one: bytes 0, 256 and 512 are 0, 1 and 2. A lost, repeated or swapped block therefore shows
    // in the final comparison.
    for (qsizetype i = 0; i < envoyes.size(); ++i)
        envoyes[i] = char((i * 37 + i / 256) & 0xFF);
    qsizetype envoye = 0;
    QVERIFY2(attendre([&] {
                 // A write may take only part of the data, or nothing while the line is full.
                 // `envoye` moves on by what was accepted and the next poll offers the rest, so
                 // reaching the end proves that the program kept reading.
                 const ssize_t n = ::write(pty.maitre(), envoyes.constData() + envoye,
                                           size_t(envoyes.size() - envoye));
                 if (n > 0)
                     envoye += n;
                 return envoye == envoyes.size();
             }),
             qPrintable(QStringLiteral("%1 octets pris sur %2").arg(envoye).arg(envoyes.size())));
    QByteArray recus;
    QVERIFY(attendre([&] {
        QFile f(journal);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // The whole journal is read again at each poll, so the bytes found before are dropped
        // first.
        recus.clear();
        // Bytes received are written in hexadecimal after the arrow, which never starts a line
        // because a time stamp precedes it. In UTF-8 the arrow and its space take 4 bytes, and
        // sizeof counts 5 with the final zero, hence the minus 1. fromHex skips the spaces between
        // pairs.
        for (const QByteArray& ligne : f.readAll().split('\n'))
            if (const qsizetype i = ligne.indexOf("← "); i > 0)
                recus += QByteArray::fromHex(ligne.mid(i + int(sizeof("← ")) - 1));
        return recus.size() >= envoyes.size();
    }));
    QCOMPARE(recus, envoyes);
}

// The device comes back before its rights are set (udev sets them a moment later): no
// event in the watched folder says when, and the port opens again all the same.
void TestExecutable::droitsDonnesPlusTard()
{
    if (::geteuid() != 0)
        QSKIP("réservé à root : lancer le programme sous un compte que les droits tiennent à "
              "l'écart");
    QTemporaryDir dossier;
    // A temporary folder is closed to other accounts at first; nobody has to be able to enter it
    // to follow the link.
    QCOMPARE(::chmod(QFile::encodeName(dossier.path()).constData(), 0755), 0);
    const QString lien =
        dossier.filePath(QStringLiteral("com1-") + QFileInfo(dossier.path()).fileName());
    // Held by pointer so that it can be destroyed in the middle of the test, which is what unplugs
    // the device.
    auto premier = std::make_unique<Pty>();
    QCOMPARE(::chmod(QFile::encodeName(premier->chemin()).constData(), 0666), 0);
    QVERIFY(QFile::link(premier->chemin(), lien));
    // Made while the first still exists, so the two cannot have the same name. Created afterwards,
    // it could be given the number just freed, and the return under another name would not be
    // tested.
    Pty second;
    const QByteArray chemin = QFile::encodeName(second.chemin());
    // Owned by the account that runs the suite, root, and closed to the others: nobody cannot open
    // it until the mode changes below.
    QCOMPARE(::chmod(chemin.constData(), 0600), 0);

    const CommeNobody nobody;
    QVERIFY(nobody.pret());
    QProcess volet;
    QProcessEnvironment env = m_x->environnement();
    env.insert(QStringLiteral("VOLET_COM1"), lien);
    // Its journal, in a folder it may write, says when a try has met the rights.
    QTemporaryDir pourJournal;
    QCOMPARE(::chmod(QFile::encodeName(pourJournal.path()).constData(), 0777), 0);
    const QString journal = pourJournal.filePath(QStringLiteral("ligne.txt"));
    env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
    nobody.demarrer(volet, env, executable());
    // Declared after `volet`, so it stops the program before the QProcess and the temporary
    // folders are destroyed.
    const auto arreter = qScopeGuard([&] { arreterProcessus(volet); });
    // Pulled only once the program is up: a device that goes during the start-up is a failed
    // start, not a loss.
    QVERIFY2(m_x->attendreFenetre(kTitre) != 0, "the main window did not show");
    QVERIFY2(tientLePort(volet.processId(), premier->chemin()), "volet never took the port");
    premier.reset();
    // The link keeps its path and changes its target: for the program, the same COM1 has come back
    // on another device, not yet open to it.
    QVERIFY(QFile::remove(lien));
    QVERIFY(QFile::link(second.chemin(), lien));
    const QString sansDroits =
        QStringLiteral("COM1 : perdu ; revenu, mais accès refusé : en attente des droits — %1, "
                       "300 Bd 8N1")
            .arg(lien);
    // A long entry is cut at its spaces, each piece under the same stamp.
    static const QRegularExpression kDate(
        QStringLiteral("\\n?\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QString lignes;
    QVERIFY2(
        attendre(
            [&] {
                QFile f(journal);
                lignes = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
                // Each stamp, with the newline before it and the space after it, becomes a single
                // space. An entry cut in two is thus joined again and can be compared as one
                // sentence.
                return QString(lignes).replace(kDate, QStringLiteral(" ")).contains(sansDroits);
            },
            15000),
        qPrintable(lignes));
    // The journal has shown a refused attempt, and this confirms that the line is not held. The
    // mode changed next is then the only thing that can let the program in.
    QVERIFY(!tientLePort(volet.processId(), second.chemin()));
    QCOMPARE(::chmod(chemin.constData(), 0666), 0);
    QString erreurs;
    QVERIFY2(attendre(
                 [&] {
                     // Standard error is gathered from the start of the program, so lines about
                     // the loss come before the one awaited here.
                     erreurs += QString::fromLocal8Bit(volet.readAllStandardError());
                     return erreurs.contains(QStringLiteral("port rouvert"));
                 },
                 15000),
             qPrintable(erreurs));
    QVERIFY2(erreurs.contains(QStringLiteral("COM1 (%1 → %2) : le périphérique est revenu : port "
                                             "rouvert, mêmes paramètres.")
                                  .arg(lien, second.chemin())),
             qPrintable(erreurs));
    QVERIFY(tientLePort(volet.processId(), second.chemin()));
}

void TestExecutable::diagnostic_data()
{
    // An empty value leaves the line free. The other values name either what holds it or what
    // makes the device or its lock unusable.
    QTest::addColumn<QString>("tenu"); // how the line is held while the diagnosis runs
    QTest::addColumn<int>("code");
    // The device's own lines, the first of them COM1's verdict: %1 this test's name, %2 its
    // PID, %3 the other process's.
    QTest::addColumn<QStringList>("lignes");
    // %4: that nobody holds it, as far as this account sees.
    QTest::newRow("libre : il s'ouvrirait") << "" << 0 << QStringList{"%4"};
    QTest::newRow("libre, nommé par le fichier de réglages") << "fichier" << 0 << QStringList{"%4"};
    QTest::newRow("pas un terminal : la prise le refuserait")
        << "null" << 1 << QStringList{"ce n'est pas un port série."};
    // A holder is said once, with what to do (%6).
    QTest::newRow("tenu par flock")
        << "flock" << 1 << QStringList{"le port est déjà utilisé par %1 (PID %2).%6"};
    QTest::newRow("tenu par un verrou")
        << "verrou" << 1 << QStringList{"le port est déjà utilisé par %1 (PID %2).%6"};
    QTest::newRow("ouvert par un autre programme")
        << "ouvert" << 1 << QStringList{"le port est déjà ouvert par sleep (PID %3).%6"};
    QTest::newRow("ouvert et tenu par flock, comme picocom : dit une fois")
        << "picocom" << 1 << QStringList{"le port est déjà ouvert par picocom (PID %3).%6"};
    // Two lines are expected here: the terminal's refusal, then its holder. The final verdict
    // repeats only the first of a row's lines.
    QTest::newRow("le terminal d'une session, qui l'a ouvert")
        << "session" << 1
        << QStringList{"c'est le terminal d'une session en cours (session %3) : ce qui s'y tape "
                       "irait au volet. Il n'est pas pris.",
                       "le port est déjà ouvert par sleep (PID %3).%6"};
    QTest::newRow("aucun périphérique")
        << "absent" << 1 << QStringList{"le périphérique n'existe pas."};
    // A lock folder this process cannot write, here mounted read-only in a mount namespace
    // of the program's own: the open would refuse, so the diagnosis does.
    QTest::newRow("le dossier des verrous en lecture seule")
        << "dossier" << 1
        << QStringList{"son verrou /run/lock/%5 ne peut pas être posé (le système de fichiers "
                       "est en lecture seule) : le port n'est pas ouvert, car minicom et les "
                       "autres programmes ne le verraient pas pris. Pour y remédier, le "
                       "dossier des verrous doit être ouvert à tous, comme Debian le crée : "
                       "sudo chmod 1777 /run/lock."};
}

// The diagnosis through the real program, with no display and no bus: the device's section,
// COM1's choice, the verdict and the status, and the line left as it was.
void TestExecutable::diagnostic()
{
    QFETCH(QString, tenu);
    QFETCH(int, code);
    QFETCH(QStringList, lignes);
    Pty pty;
    // The pseudo-terminal is created in each case, but the first two names send the program
    // elsewhere and leave it unused.
    const QString chemin = tenu == QLatin1String("absent") ? QStringLiteral("/dev/volet-absent")
                           : tenu == QLatin1String("null") ? QStringLiteral("/dev/null")
                                                           : pty.chemin();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const termios avant = pty.reglages();
    // Taken on the test's own descriptor, so the holder the program must name is this process.
    // LOCK_NB makes a line already held fail here instead of blocking the suite.
    if (tenu == QLatin1String("flock"))
        QCOMPARE(::flock(pty.esclave(), LOCK_EX | LOCK_NB), 0);
    const QByteArray verrou =
        QByteArray(kDossierVerrous) + '/' + nomVerrou(QFile::encodeName(pty.chemin()));
    const auto sansVerrou = qScopeGuard([&] { ::unlink(verrou.constData()); });
    if (tenu == QLatin1String("verrou")) {
        QFile f(QFile::decodeName(verrou));
        // NewOnly fails if the lock already exists, so another program's lock is never
        // overwritten.
        QVERIFY(f.open(QIODevice::NewOnly));
        f.write(pid.toLatin1().rightJustified(10, ' ') + '\n');
    }
    QProcess autre;
    if (tenu == QLatin1String("ouvert") || tenu == QLatin1String("session")) {
        // With the device as its standard input, sleep keeps it open without reading or writing
        // anything.
        autre.setStandardInputFile(pty.chemin());
        if (tenu == QLatin1String("ouvert"))
            autre.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        else
            autre.start(QStringLiteral("setsid"),
                        {QStringLiteral("--ctty"), QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(autre.waitForStarted());
        // Starting is not yet holding: without this wait the diagnosis could look at the line too
        // early and find it free.
        QVERIFY(attendre([&] { return tientLePort(autre.processId(), pty.chemin()); }));
    }
    const auto finAutre = qScopeGuard([&] { arreterProcessus(autre); });
    // As picocom holds it: the device open, and its flock taken.
    pid_t picocom = 0;
    // Set up before the fork, so that a failed check below cannot leave the child behind. The
    // waitpid reaps it once it is killed.
    const auto finPicocom = qScopeGuard([&picocom] {
        if (picocom > 0) {
            ::kill(picocom, SIGKILL);
            ::waitpid(picocom, nullptr, 0);
        }
    });
    if (tenu == QLatin1String("picocom")) {
        int tube[2];
        QCOMPARE(::pipe(tube), 0);
        const QByteArray nom = QFile::encodeName(pty.chemin());
        picocom = ::fork();
        if (picocom == 0) {
            ::close(pty.maitre());
            ::prctl(PR_SET_NAME, "picocom");
            // A flock belongs to an open of the device, not to a process, so the child opens it
            // anew instead of using the descriptor inherited from the test. It has also taken the
            // name picocom, which the program is to report.
            const int fd = ::open(nom.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool pris = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            // One byte tells the parent whether the line was opened and locked, so that the
            // diagnosis starts only once it is held. The child then sleeps until it is killed, and
            // leaves through _exit so as not to run the test's own clean-up.
            [[maybe_unused]] const auto n = ::write(tube[1], pris ? "1" : "0", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(tube[1]);
        char pris = 0;
        // Blocks until the child has answered. The parent has closed its writing end, so a child
        // that died first gives 0 bytes and a failed check, not an endless wait.
        QCOMPARE(::read(tube[0], &pris, 1), ssize_t(1));
        ::close(tube[0]);
        QCOMPARE(pris, '1');
    }
    // %3 is the false picocom when there is one, otherwise the other process; rows without either
    // do not use it. What %4 says depends on the account, since a process that cannot see the
    // others' descriptors may not claim that nobody holds the line.
    for (QString& ligne : lignes)
        ligne =
            ligne.replace(QLatin1String("%1"), nomProcessus(QCoreApplication::applicationPid()))
                .replace(QLatin1String("%2"), pid)
                .replace(QLatin1String("%3"),
                         QString::number(picocom > 0 ? picocom : autre.processId()))
                .replace(QLatin1String("%6"), QStringLiteral(" Le fermer, puis relancer volet."))
                .replace(QLatin1String("%5"),
                         QString::fromLatin1(nomVerrou(QFile::encodeName(pty.chemin()))))
                .replace(QLatin1String("%4"),
                         voitTousLesProcessus()
                             ? QStringLiteral("cette session peut l'ouvrir ; personne ne le "
                                              "tient")
                             : QStringLiteral("cette session peut l'ouvrir ; aucun programme "
                                              "de ce compte ne le tient (ceux des autres "
                                              "comptes ne sont visibles qu'en root)"));

    QTemporaryDir chez;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With XDG_CONFIG_HOME gone, the settings are looked for under HOME, here an empty temporary
    // folder, so the user's own file cannot influence the choice.
    for (const char* nom : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"})
        env.remove(QLatin1String(nom));
    env.insert(QStringLiteral("HOME"), chez.path());
    const bool parFichier = tenu == QLatin1String("fichier");
    const QString reglages = chez.filePath(QStringLiteral(".config/volet/volet.conf"));
    if (parFichier) {
        QVERIFY(QDir(chez.path()).mkpath(QStringLiteral(".config/volet")));
        QFile f(reglages);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("COM1=" + QFile::encodeName(chemin) + '\n');
    }
    const bool enLecture = tenu == QLatin1String("dossier");
    // Mounting takes root's rights. The guards above still run on a skip.
    if (enLecture && ::geteuid() != 0)
        QSKIP("réservé à root : monter le dossier des verrous en lecture seule");
    // In the folder case, unshare gives the shell a mount namespace of its own. The argument after
    // the script becomes $0, the program's path, and exec puts the program in the shell's place,
    // so the status and output read below are its own.
    Volet volet(env, parFichier ? QString() : chemin,
                enLecture
                    ? QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount -t tmpfs -o ro tmpfs /run/lock && "
                                                 "exec \"$0\" --diagnostic"),
                                  executable()}
                    : QStringList{QStringLiteral("--diagnostic")},
                enLecture ? QStringLiteral("unshare") : executable());
    QVERIFY(volet.finit());
    QCOMPARE(volet.processus.exitStatus(), QProcess::NormalExit);
    const QString sortie = QString::fromLocal8Bit(volet.processus.readAllStandardOutput());
    QCOMPARE(QString::fromLocal8Bit(volet.processus.readAllStandardError()), QString());
    QCOMPARE(volet.processus.exitCode(), code);
    QVERIFY2(sortie.startsWith(QStringLiteral("Ports série de cette machine :\n")),
             qPrintable(sortie));
    // Each line is indented by two spaces. Joined as one block with a newline at its end, the
    // lines must follow one another with nothing in between.
    const QString propres = QStringLiteral("  ") + lignes.join(QStringLiteral("\n  ")) + '\n';
    if (tenu == QLatin1String("absent")) {
        // For a missing device the verdict comes directly under the name, with no owner or mode
        // between. For /dev/null the name and the verdict are looked for separately, as what
        // stands between them is not compared.
        QVERIFY2(sortie.contains(QStringLiteral("\n/dev/volet-absent\n") + propres),
                 qPrintable(sortie));
    } else if (tenu == QLatin1String("null")) {
        QVERIFY2(sortie.contains(QStringLiteral("\n/dev/null\n")) && sortie.contains(propres),
                 qPrintable(sortie));
    } else {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(pty.chemin()).constData(), &info), 0);
        const QFileInfo fichier(pty.chemin());
        // The mask keeps the permission bits and drops the file type; the number is then written
        // in octal over four places, so 0620 appears as 0620 and not as 620.
        const QString section =
            QStringLiteral("\n%1\n  noms stables : aucun\n  pilote : aucun\n  console du "
                           "système : non\n  propriétaire « %2 », groupe « %3 », mode %4\n")
                .arg(pty.chemin(), fichier.owner(), fichier.group())
                .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        QVERIFY2(sortie.contains(section + propres), qPrintable(sortie));
        // The diagnosis must not have set the line up: the local flags and the speed are those
        // read before it ran.
        const termios apres = pty.reglages();
        QCOMPARE(apres.c_lflag, avant.c_lflag);
        QCOMPARE(cfgetospeed(&apres), cfgetospeed(&avant));
    }
    const QString choix =
        parFichier ? QStringLiteral("COM1 : %1, car la ligne COM1=… de %2 le nomme, et VOLET_COM1 "
                                    "n'est pas donnée.\n")
                         .arg(chemin, reglages)
                   : QStringLiteral("COM1 : %1, car VOLET_COM1 le nomme.\n").arg(chemin);
    // Built from the first of the row's lines, without the advice to close the other program,
    // which the section already gives once.
    const QString verdict =
        code == 0 ? QStringLiteral("COM1 s'ouvrirait.\n")
                  : QStringLiteral("COM1 ne s'ouvrirait pas : COM1 (%1) : %2\n")
                        .arg(chemin, QString(lignes.first())
                                         .remove(QStringLiteral(" Le fermer, puis relancer "
                                                                "volet.")));
    QVERIFY2(sortie.contains(choix + verdict), qPrintable(sortie));
    // Only the lock that the test itself wrote may be there: the diagnosis neither leaves one of
    // its own nor removes another's.
    QCOMPARE(QFileInfo::exists(QFile::decodeName(verrou)), tenu == QLatin1String("verrou"));
}

// Only a QCoreApplication is created, so the suite itself needs no display; the windows belong to
// the programs it starts.
QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
