// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The scenarios on real drivers, run inside the virtual machine that tst_machine boots: the
// real volet on the Debian kernel's 8250 UARTs (ttyS0 the system's console, ttyS1 free) and
// on an emulated FTDI adapter through ftdi_sio, with udev's names and rights. The host plays
// the far ends (volet-sim --port), and unplugs and plugs back when asked through the shared
// folder. Under emulation everything is slow: every wait is on a condition, with a long
// bound.
#include "Attente.h"
#include "Processus.h"
#include "ServeurX.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kLong = 120000; // a start of Qt under emulation, a replug and udev after it
const QString kTitre = QStringLiteral("Commande de volet (COM1 300 Bds)");
const QString kPartage = QStringLiteral("/partage/");
constexpr qsizetype kHorodatage = 24; // "2026-12-24 09:15:03.120 "

QString lire(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Asks the host for a hand's move on the bench, and waits for it to be done.
QString demander(const QString& action)
{
    static int numero = 0;
    ++numero;
    QFile f(kPartage + QStringLiteral("demande.tmp"));
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("écriture de la demande");
    f.write(QStringLiteral("%1 %2\n").arg(numero).arg(action).toUtf8());
    f.close();
    QFile::remove(kPartage + QStringLiteral("demande"));
    f.rename(kPartage + QStringLiteral("demande"));
    const QString prefixe = QString::number(numero) + QLatin1Char(' ');
    QString reponse;
    attendre(
        [&] {
            reponse = lire(kPartage + QStringLiteral("reponse"));
            return reponse.startsWith(prefixe);
        },
        kLong);
    return reponse.startsWith(prefixe) ? reponse.mid(prefixe.size()).trimmed()
                                       : QStringLiteral("pas de réponse");
}

// The adapters' nodes, and udev's name by identity for the one with this serial number.
QStringList noeudsUsb()
{
    QStringList noeuds;
    for (const QString& n : QDir(QStringLiteral("/dev"))
                                .entryList({QStringLiteral("ttyUSB*")}, QDir::System, QDir::Name))
        noeuds.append(QStringLiteral("/dev/") + n);
    return noeuds;
}
QString parIdentite(const QString& serie)
{
    const QDir d(QStringLiteral("/dev/serial/by-id"));
    const QStringList noms = d.entryList({QLatin1Char('*') + serie + QLatin1Char('*')},
                                         QDir::System | QDir::Files, QDir::Name);
    return noms.isEmpty() ? QString() : d.filePath(noms.first());
}

int lignes(const QString& texte, const QString& ligne) { return int(texte.count(ligne)); }

// The real program, as root or as nobody (`groupes`: none, or these), its journal in a
// folder anyone may write.
struct Volet {
    QProcess processus;
    QTemporaryDir dossier;
    QString journal;
    QString erreurs;

    // `configuration`: a folder for XDG_CONFIG_HOME, where a test lays volet.conf.
    Volet(const ServeurX& x, const QString& com1, bool nobody = false, const QString& groupes = {},
          const QString& configuration = {})
    {
        journal = dossier.filePath(QStringLiteral("journal.txt"));
        QFile::setPermissions(dossier.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::WriteOther | QFile::ExeOther);
        QProcessEnvironment env = x.environnement();
        env.remove(QStringLiteral("VOLET_COM1"));
        if (!com1.isEmpty())
            env.insert(QStringLiteral("VOLET_COM1"), com1);
        env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
        if (!configuration.isEmpty())
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration);
        QString programme = qEnvironmentVariable("VOLET_EXE");
        QStringList arguments;
        if (nobody) {
            const QString chez = dossier.filePath(QStringLiteral("chez"));
            QDir().mkpath(chez);
            // A home of its own, as a session gives one; Qt refuses a runtime folder it does
            // not own.
            const passwd* p = ::getpwnam("nobody");
            if (!p || ::chown(QFile::encodeName(chez).constData(), p->pw_uid, p->pw_gid) != 0)
                qWarning("le dossier de nobody n'est pas à lui");
            env.insert(QStringLiteral("HOME"), chez);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), chez);
            arguments = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                         groupes.isEmpty() ? QStringLiteral("--clear-groups")
                                           : QStringLiteral("--groups=") + groupes,
                         QStringLiteral("--"), programme};
            programme = QStringLiteral("setpriv");
        }
        processus.setProcessEnvironment(env);
        processus.start(programme, arguments);
    }
    ~Volet() { arreterProcessus(processus, 20000); }

    // The journal's events, each on one line again: it cuts a long text at its spaces, each
    // piece under its time stamp.
    QString evenements() const
    {
        QStringList textes;
        for (const QString& l : lire(journal).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            textes.append(l.mid(kHorodatage));
        return textes.join(QLatin1Char(' '));
    }
    bool dansLeJournal(const QString& texte, int fois = 1)
    {
        return attendre([&] { return lignes(evenements(), texte) >= fois; }, kLong);
    }
    bool surLaSortieDErreur(const QString& texte)
    {
        return attendre(
            [&] {
                erreurs += QString::fromLocal8Bit(processus.readAllStandardError());
                return erreurs.contains(texte);
            },
            kLong);
    }
};

// What the host's volet-sim on that line printed.
QString automate(const QString& ligne)
{
    return lire(kPartage + QStringLiteral("sim-%1.txt").arg(ligne));
}

} // namespace

class InviteMachine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void choixParDefaut();
    void tramesDansLesDeuxSens();
    void debrancheRebranche();
    void revenuSousUnAutreNom();
    void deuxAdaptateurs();
    void sansDialout();
    void diagnostic();
    void uartNommee();
    void ligneQuiNePrendRien();
    void consoleDuFichier();
    void sansAdaptateur();
    void cleanupTestCase();

private:
    // Presses "Ouverture" (the first control has the focus) in volet's window.
    bool ouvrir();
    // What volet says with no COM1 it may choose: the console listed as such and never
    // proposed; "indice inattendu" first otherwise.
    QString sansChoix();

    std::unique_ptr<ServeurX> m_x;
    std::unique_ptr<Volet> m_volet;
    qulonglong m_fenetre = 0;
};

QString InviteMachine::sansChoix()
{
    Volet volet(*m_x, QString());
    volet.surLaSortieDErreur(QStringLiteral("Pour en choisir un"));
    const QString& e = volet.erreurs;
    if (!e.contains(QStringLiteral("aucun port série ne convient")) ||
        !e.contains(QStringLiteral("/dev/ttyS0 — la console du système, à ne pas prendre")) ||
        e.contains(QStringLiteral("VOLET_COM1=/dev/ttyS0 ")))
        return QStringLiteral("indice inattendu : ") + e;
    return e;
}

bool InviteMachine::ouvrir()
{
    if (!m_x->activer(m_fenetre))
        return false;
    m_x->touches({QStringLiteral("space")});
    return true;
}

void InviteMachine::initTestCase()
{
    m_x = std::make_unique<ServeurX>();
    QVERIFY2(m_x->pret(), qPrintable(m_x->erreur()));
    QVERIFY2(attendre(
                 [] {
                     return !noeudsUsb().isEmpty() &&
                            !parIdentite(QStringLiteral("VOLET0001")).isEmpty();
                 },
                 kLong),
             "l'adaptateur n'est pas apparu");
    qInfo("console : %s ; adaptateur : %s",
          qPrintable(lire(QStringLiteral("/sys/class/tty/console/active")).trimmed()),
          qPrintable(parIdentite(QStringLiteral("VOLET0001"))));
}

// ttyS0 is the system's console: the choice passes it over and takes the one adapter.
void InviteMachine::choixParDefaut()
{
    QVERIFY(
        lire(QStringLiteral("/sys/class/tty/console/active")).contains(QStringLiteral("ttyS0")));
    m_volet = std::make_unique<Volet>(*m_x, QString());
    QVERIFY2(m_volet->dansLeJournal(QStringLiteral("COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1")),
             qPrintable(m_volet->evenements().right(900)));
    m_fenetre = m_x->attendreFenetre(kTitre, kLong);
    QVERIFY(m_fenetre != 0);
}

// A frame leaves through ftdi_sio, reaches the host's automate, and its echo comes back.
void InviteMachine::tramesDansLesDeuxSens()
{
    QVERIFY(ouvrir());
    QVERIFY2(attendre(
                 [] {
                     return lignes(automate(QStringLiteral("u1")),
                                   QStringLiteral("volet 1 : ouverture")) == 1;
                 },
                 kLong),
             qPrintable(automate(QStringLiteral("u1"))));
    QVERIFY(m_volet->dansLeJournal(QStringLiteral("→ 0D 4F 31 0A")));
    QVERIFY2(m_volet->dansLeJournal(QStringLiteral("← 0D 4F 31 0A")),
             qPrintable(m_volet->evenements().right(900)));
}

// A real unplug (the driver's hang-up, then EIO) and the adapter plugged back.
void InviteMachine::debrancheRebranche()
{
    QCOMPARE(demander(QStringLiteral("debrancher u1")), QStringLiteral("ok"));
    QVERIFY2(m_volet->surLaSortieDErreur(QStringLiteral("le périphérique a disparu")),
             qPrintable(m_volet->erreurs));
    QCOMPARE(demander(QStringLiteral("rebrancher u1")), QStringLiteral("ok"));
    QVERIFY2(m_volet->dansLeJournal(QStringLiteral("COM1 : rouvert — /dev/ttyUSB0, 300 Bd 8N1")),
             qPrintable(m_volet->evenements().right(900)));
    QVERIFY(m_volet->surLaSortieDErreur(
        QStringLiteral("COM1 (/dev/ttyUSB0) : le périphérique est revenu : port rouvert")));
    QVERIFY(ouvrir());
    QVERIFY(attendre(
        [] {
            return lignes(automate(QStringLiteral("u1")), QStringLiteral("volet 1 : ouverture")) ==
                   2;
        },
        kLong));
}

// The old node still held by another program: the adapter comes back as ttyUSB1, and is
// followed there by its name by identity.
void InviteMachine::revenuSousUnAutreNom()
{
    const QString parId = parIdentite(QStringLiteral("VOLET0001")); // the same after the replug
    const int tient = ::open("/dev/ttyUSB0", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(tient >= 0);
    QCOMPARE(demander(QStringLiteral("debrancher u1")), QStringLiteral("ok"));
    QVERIFY(m_volet->dansLeJournal(QStringLiteral("disparu"), 2));
    QCOMPARE(demander(QStringLiteral("rebrancher u1")), QStringLiteral("ok"));
    const QString attendu = QStringLiteral("COM1 (%1 → /dev/ttyUSB1) : le périphérique est revenu "
                                           "sous /dev/ttyUSB1 : port rouvert, mêmes paramètres.");
    QVERIFY2(m_volet->surLaSortieDErreur(QStringLiteral("revenu sous /dev/ttyUSB1")),
             qPrintable(m_volet->erreurs + noeudsUsb().join(QLatin1Char(' '))));
    QVERIFY2(m_volet->erreurs.contains(attendu.arg(parId)), qPrintable(m_volet->erreurs));
    QVERIFY2(m_volet->dansLeJournal(QStringLiteral("COM1 : rouvert, revenu sous /dev/ttyUSB1 — ") +
                                    parId),
             qPrintable(m_volet->evenements().right(900)));
    ::close(tient);
    QVERIFY(ouvrir());
    QVERIFY(attendre(
        [] {
            return lignes(automate(QStringLiteral("u1")), QStringLiteral("volet 1 : ouverture")) ==
                   3;
        },
        kLong));
    arreterProcessus(m_volet->processus, 20000);
    QCOMPARE(m_volet->processus.exitCode(), 0);
    m_volet.reset();
}

// Two adapters: which one is the user's to say; both are listed, by their names by identity.
void InviteMachine::deuxAdaptateurs()
{
    m_volet.reset(); // already ended, unless the scenario before it failed half-way
    QCOMPARE(demander(QStringLiteral("brancher u2")), QStringLiteral("ok"));
    QVERIFY2(attendre(
                 [] {
                     return noeudsUsb().size() == 2 &&
                            !parIdentite(QStringLiteral("VOLET0002")).isEmpty();
                 },
                 kLong),
             qPrintable(noeudsUsb().join(QLatin1Char(' '))));
    const QString e = sansChoix();
    QVERIFY2(!e.startsWith(QStringLiteral("indice inattendu")), qPrintable(e));
    for (const char* serie : {"VOLET0001", "VOLET0002"})
        QVERIFY2(e.contains(QStringLiteral(", ou ") + parIdentite(QLatin1String(serie))),
                 qPrintable(e));
    QCOMPARE(demander(QStringLiteral("retirer u2")), QStringLiteral("ok"));
    QVERIFY(attendre([] { return noeudsUsb().size() == 1; }, kLong));
}

// The adapter's rights as udev sets them: refused to a user outside dialout, opened for one
// in it, and opened again after a replug, once udev has set them on the new node.
void InviteMachine::sansDialout()
{
    const QString parId = parIdentite(QStringLiteral("VOLET0001"));
    QVERIFY(!parId.isEmpty());
    {
        Volet refuse(*m_x, parId, true);
        QVERIFY2(refuse.surLaSortieDErreur(QStringLiteral(
                     "accès refusé. L'utilisateur doit appartenir au groupe « dialout »")),
                 qPrintable(refuse.erreurs));
    }
    const group* dialout = ::getgrnam("dialout");
    QVERIFY(dialout);
    Volet admis(*m_x, parId, true, QString::number(dialout->gr_gid));
    QVERIFY2(admis.dansLeJournal(QStringLiteral("COM1 : ouvert — %1, 300 Bd 8N1").arg(parId)),
             qPrintable((admis.evenements() + admis.erreurs).right(900)));
    QCOMPARE(demander(QStringLiteral("debrancher u1")), QStringLiteral("ok"));
    QVERIFY(admis.dansLeJournal(QStringLiteral("disparu")));
    QCOMPARE(demander(QStringLiteral("rebrancher u1")), QStringLiteral("ok"));
    QVERIFY2(admis.dansLeJournal(QStringLiteral("COM1 : rouvert — %1, 300 Bd 8N1").arg(parId)),
             qPrintable(admis.evenements().right(900)));
    qInfo("refus passager avant que udev ne donne les droits : %s",
          admis.evenements().contains(QStringLiteral("accès refusé : en attente des droits"))
              ? "vu"
              : "pas vu");
}

// volet --diagnostic on real drivers: the adapter's names by udev, its driver, the UARTs and
// the console, COM1's choice; USB autosuspend said only once it is on; and a start in the
// instant after a plug-in, as a user in dialout, that is not refused while udev sets the
// node's rights.
void InviteMachine::diagnostic()
{
    const QString parId = parIdentite(QStringLiteral("VOLET0001"));
    QVERIFY(!parId.isEmpty());
    QTemporaryDir chez;
    // `consoles`, when given, is laid over the kernel's list of consoles for the program alone.
    const auto diagnostiquer = [&](int& code, const QString& consoles = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* nom : {"DISPLAY", "VOLET_COM1", "XDG_CONFIG_HOME"})
            env.remove(QLatin1String(nom));
        env.insert(QStringLiteral("HOME"), chez.path());
        p.setProcessEnvironment(env);
        if (consoles.isEmpty())
            p.start(qEnvironmentVariable("VOLET_EXE"), {QStringLiteral("--diagnostic")});
        else
            p.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind \"$0\" /sys/class/tty/console/active && "
                                    "exec \"$1\" --diagnostic"),
                     consoles, qEnvironmentVariable("VOLET_EXE")});
        p.waitForFinished(kLong);
        code = p.exitCode();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    };
    int code = -1;
    QString sortie = diagnostiquer(code);
    QCOMPARE(code, 0);
    for (const QString& attendu :
         {QStringLiteral("\n/dev/ttyS0\n"), QStringLiteral("\n/dev/ttyS1\n"),
          QStringLiteral("  console du système : oui, volet ne la choisit pas de lui-même\n"),
          QStringLiteral("\n/dev/ttyUSB0\n  noms stables : %1, /dev/serial/by-path/").arg(parId),
          QStringLiteral("  pilote : ftdi_sio, adaptateur USB 0403:"),
          QStringLiteral("  propriétaire « root », groupe « dialout », mode 0660\n"),
          QStringLiteral("COM1 : /dev/ttyUSB0, car ni VOLET_COM1 ni réglage COM1 dans le fichier "
                         "de réglages ; pas de /dev/ttyS0 qui convienne, et c'est le seul "
                         "adaptateur USB-série branché.\nCOM1 s'ouvrirait.\n")})
        QVERIFY2(sortie.contains(attendu), qPrintable(attendu + QStringLiteral(" ≠ ") + sortie));
    QVERIFY2(!sortie.contains(QStringLiteral("veille automatique")), qPrintable(sortie));
    // The 8250 driver's ports with no UART behind them are not serial lines of this machine.
    QVERIFY2(!sortie.contains(QStringLiteral("\n/dev/ttyS2\n")), qPrintable(sortie));

    // A settings file that is not one, passed over: the choice says why, first.
    const QString reglages = chez.filePath(QStringLiteral(".config/volet/volet.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(reglages).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(reglages).constData(), 0600), 0);
    sortie = diagnostiquer(code);
    QVERIFY(QFile::remove(reglages));
    QCOMPARE(code, 0);
    const QString refuse =
        QStringLiteral("COM1 : /dev/ttyUSB0, car le fichier de réglages %1 est un tube nommé, "
                       "pas un fichier ordinaire : son réglage COM1 n'est pas pris ; ni "
                       "VOLET_COM1 ni réglage COM1 dans le fichier de réglages ; pas de /dev/ttyS0 "
                       "qui convienne, et c'est le seul adaptateur USB-série branché.\n")
            .arg(reglages);
    QVERIFY2(sortie.contains(refuse), qPrintable(refuse + QStringLiteral(" ≠ ") + sortie));

    // ttyS0 a real UART and no console: taken of itself, before the adapter.
    const QString consoles = chez.filePath(QStringLiteral("consoles"));
    QFile liste(consoles);
    QVERIFY(liste.open(QIODevice::WriteOnly) && liste.write("tty0\n") == 5);
    liste.close();
    sortie = diagnostiquer(code, consoles);
    const QString uart = QStringLiteral("COM1 : /dev/ttyS0, car ni VOLET_COM1 ni réglage COM1 "
                                        "dans le fichier de réglages ; il existe vraiment et "
                                        "n'est pas la console du système.\n");
    QVERIFY2(sortie.contains(uart), qPrintable(uart + QStringLiteral(" ≠ ") + sortie));

    const QString controle =
        QFileInfo(QStringLiteral("/sys/class/tty/ttyUSB0/device/../../power/control"))
            .canonicalFilePath();
    const QString avant = lire(controle).trimmed();
    QFile ecrire(controle);
    QVERIFY2(ecrire.open(QIODevice::WriteOnly) && ecrire.write("auto") == 4, qPrintable(controle));
    ecrire.close();
    sortie = diagnostiquer(code);
    QFile remettre(controle);
    if (remettre.open(QIODevice::WriteOnly))
        remettre.write(avant.toLatin1());
    remettre.close();
    const QString veille = QStringLiteral("\nPièges de cette machine :\n- la mise en veille "
                                          "automatique USB est active pour /dev/ttyUSB0 (%1 "
                                          "vaut auto) : un adaptateur au repos peut se taire. "
                                          "Pour la couper : echo on | sudo tee %1\n")
                               .arg(controle);
    QVERIFY2(sortie.endsWith(veille), qPrintable(sortie));

    QCOMPARE(demander(QStringLiteral("debrancher u1")), QStringLiteral("ok"));
    QVERIFY(attendre([] { return noeudsUsb().isEmpty(); }, kLong));
    QCOMPARE(demander(QStringLiteral("rebrancher u1")), QStringLiteral("ok"));
    QVERIFY(attendre([] { return QFileInfo::exists(QStringLiteral("/dev/ttyUSB0")); }, kLong));
    const group* dialout = ::getgrnam("dialout");
    QVERIFY(dialout);
    Volet branche(*m_x, QStringLiteral("/dev/ttyUSB0"), true, QString::number(dialout->gr_gid));
    QVERIFY2(branche.dansLeJournal(QStringLiteral("COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1")),
             qPrintable((branche.evenements() + branche.erreurs).right(900)));
    QVERIFY(attendre([&] { return !parIdentite(QStringLiteral("VOLET0001")).isEmpty(); }, kLong));
}

// The 16550 named in VOLET_COM1: the settings the 8250 driver took, read back as stty reads
// them, and a frame to the host's end of that line.
void InviteMachine::uartNommee()
{
    Volet volet(*m_x, QStringLiteral("/dev/ttyS1"));
    QVERIFY2(volet.dansLeJournal(QStringLiteral("COM1 : ouvert — /dev/ttyS1, 300 Bd 8N1")),
             qPrintable((volet.evenements() + volet.erreurs).right(900)));
    QProcess stty;
    stty.start(QStringLiteral("stty"),
               {QStringLiteral("-F"), QStringLiteral("/dev/ttyS1"), QStringLiteral("-a")});
    QVERIFY(stty.waitForFinished(kLong));
    const QString reglages = QString::fromLocal8Bit(stty.readAllStandardOutput());
    qInfo("stty : %s", qPrintable(reglages.simplified()));
    for (const char* r : {"speed 300 baud", " cs8 ", " -parenb ", " -cstopb "})
        QVERIFY2(reglages.simplified().contains(QLatin1String(r)), r);
    m_fenetre = m_x->attendreFenetre(kTitre, kLong);
    QVERIFY(m_fenetre != 0);
    QVERIFY(ouvrir());
    QVERIFY2(attendre(
                 [] {
                     return automate(QStringLiteral("s1"))
                         .contains(QStringLiteral("volet 1 : ouverture"));
                 },
                 kLong),
             qPrintable(automate(QStringLiteral("s1"))));
    QVERIFY(volet.dansLeJournal(QStringLiteral("← 0D 4F 31 0A")));
}

// The 16550 whose far end takes nothing: the host's end of the line held and left unread
// until all that lies between is full, by a writer that then drops what it wrote. QEMU's
// UART then sends nothing more; the driver clears its FIFO when volet opens the line, so that
// of volet's five frames (20 bytes), the FIFO holds 16 and the driver the rest. At a stop
// signal volet ends within its own bound, not after the driver's 30 s wait at close, and says
// what the driver could not send, in the journal and on standard error. (What the FIFO holds
// shows in no count; a real UART without flow control always empties it.)
void InviteMachine::ligneQuiNePrendRien()
{
    QCOMPARE(demander(QStringLiteral("taire s1")), QStringLiteral("ok"));
    const auto reveiller = qScopeGuard([] { demander(QStringLiteral("reveiller s1")); });
    {
        const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fd >= 0);
        termios t{};
        QCOMPARE(::tcgetattr(fd, &t), 0);
        ::cfmakeraw(&t);
        QCOMPARE(::tcsetattr(fd, TCSANOW, &t), 0);
        // Until writes are refused and the driver's count stays put for a second.
        const QByteArray bloc(4096, 'x');
        qint64 ecrits = 0;
        int attente = -1;
        QElapsedTimer immobile;
        QElapsedTimer horloge;
        horloge.start();
        bool plein = false;
        while (!plein && horloge.elapsed() < kLong && ecrits < (qint64(4) << 20)) {
            const ssize_t n = ::write(fd, bloc.constData(), size_t(bloc.size()));
            if (n > 0) {
                ecrits += n;
                continue;
            }
            int compte = 0;
            if (n < 0 && errno != EAGAIN) {
                ::close(fd);
                QFAIL("écriture refusée par le pilote");
            }
            ::ioctl(fd, TIOCOUTQ, &compte);
            if (compte != attente || compte == 0) {
                attente = compte;
                immobile.start();
            }
            plein = compte > 0 && immobile.elapsed() >= 1000;
            QThread::msleep(50);
        }
        qInfo("ligne pleine après %lld octets, %d dans le pilote", ecrits, attente);
        ::tcflush(fd, TCOFLUSH);
        ::close(fd);
        QVERIFY2(plein, "l'autre bout a tout pris");
    }
    Volet volet(*m_x, QStringLiteral("/dev/ttyS1"));
    QVERIFY2(volet.dansLeJournal(QStringLiteral("COM1 : ouvert — /dev/ttyS1, 300 Bd 8N1")),
             qPrintable((volet.evenements() + volet.erreurs).right(900)));
    m_fenetre = m_x->attendreFenetre(kTitre, kLong);
    QVERIFY(m_fenetre != 0);
    QVERIFY(m_x->activer(m_fenetre));
    m_x->touches(QStringList(5, QStringLiteral("space")));
    QVERIFY2(volet.dansLeJournal(QStringLiteral("→ 0D 4F 31 0A"), 5),
             qPrintable(volet.evenements().right(900)));
    QElapsedTimer fin;
    fin.start();
    ::kill(pid_t(volet.processus.processId()), SIGTERM);
    QVERIFY(volet.processus.waitForFinished(kLong));
    qInfo("fin en %lld ms", fin.elapsed());
    QVERIFY2(fin.elapsed() < 20000, "la fermeture a attendu le pilote");
    const QRegularExpression fermeture(
        QStringLiteral("COM1 : /dev/ttyS1 — fermé ; octets non envoyés : ([0-9]+)"));
    QVERIFY(volet.dansLeJournal(QStringLiteral("COM1 : /dev/ttyS1 — fermé")));
    const QString nonEnvoyes = fermeture.match(volet.evenements()).captured(1);
    qInfo("non envoyés : %s", qPrintable(nonEnvoyes));
    QVERIFY2(nonEnvoyes.toInt() > 0, qPrintable(volet.evenements().right(900)));
    QVERIFY2(volet.surLaSortieDErreur(QStringLiteral("COM1 (/dev/ttyS1) : %1 octets n'ont pas "
                                                     "pu être envoyés avant la fermeture : la "
                                                     "ligne ne les prenait pas.")
                                          .arg(nonEnvoyes)),
             qPrintable(volet.erreurs));
}

// ttyS0, the console, named in the settings file, as a desktop launcher would have it: it
// opens, and the warning says where it was asked for. QEMU does not pace the line, so the
// console's own messages are not slowed while it is held at 300 baud.
void InviteMachine::consoleDuFichier()
{
    QTemporaryDir configuration;
    const QString reglages = configuration.filePath(QStringLiteral("volet/volet.conf"));
    QVERIFY(QDir(configuration.path()).mkpath(QStringLiteral("volet")));
    QFile fichier(reglages);
    QVERIFY(fichier.open(QIODevice::WriteOnly) && fichier.write("COM1=/dev/ttyS0\n") > 0);
    fichier.close();
    Volet volet(*m_x, QString(), false, {}, configuration.path());
    QVERIFY2(volet.surLaSortieDErreur(
                 QStringLiteral("COM1 (/dev/ttyS0) : ce périphérique est la console du "
                                "système : il est ouvert comme le réglage COM1 de %1 le "
                                "demande, et réglé à 300 bauds ; les messages du noyau y "
                                "passeront aussi.")
                     .arg(reglages)),
             qPrintable((volet.evenements() + volet.erreurs).right(900)));
    QVERIFY2(volet.dansLeJournal(QStringLiteral("COM1 : ouvert — /dev/ttyS0, 300 Bd 8N1")),
             qPrintable((volet.evenements() + volet.erreurs).right(900)));
}

// No adapter, and ttyS0 the console: the hint proposes neither.
void InviteMachine::sansAdaptateur()
{
    QCOMPARE(demander(QStringLiteral("retirer u1")), QStringLiteral("ok"));
    QVERIFY(attendre([] { return noeudsUsb().isEmpty(); }, kLong));
    const QString e = sansChoix();
    QVERIFY2(!e.startsWith(QStringLiteral("indice inattendu")), qPrintable(e));
}

void InviteMachine::cleanupTestCase()
{
    m_volet.reset();
    m_x.reset();
}

QTEST_GUILESS_MAIN(InviteMachine)
#include "invite_machine.moc"
