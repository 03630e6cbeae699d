// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// volet on the Debian kernel's own serial drivers, in a virtual machine: the first UART as
// the system's console, a free 16550 beside it, and an emulated FTDI adapter on an xHCI bus,
// unplugged and plugged back for real. The guest shares the host's root, read-only under a
// tmpfs, and runs invite_machine, which starts the real volet in each scenario; this side
// plays the far ends of the lines with volet-sim --port and does what a hand does at the
// bench (unplug, replug, a second adapter) when the guest asks for it.
#include "Attente.h"
#include "Processus.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kDossier = QStringLiteral(VOLET_DOSSIER_MACHINE);
const QString kScripts = QStringLiteral(VOLET_SCRIPTS_MACHINE);

QString partage(const QString& nom) { return kDossier + QStringLiteral("/partage/") + nom; }

QString lireFichier(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// QEMU in a process group of its own, ended with everything in it on every way out: by the
// destructor, and by the kernel if this test dies first.
class Machine {
public:
    Machine()
    {
        m_qemu.setProcessChannelMode(QProcess::MergedChannels); // it names its lines on stdout
        m_qemu.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
    }
    ~Machine() { arreter(); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void demarrer(const QString& acceleration)
    {
        m_sortie.clear();
        QFile::remove(kDossier + QStringLiteral("/console.log"));
        QFile::remove(kDossier + QStringLiteral("/qmp.sock"));
        m_qemu.start(
            QStringLiteral("qemu-system-x86_64"),
            {QStringLiteral("-accel"), acceleration, QStringLiteral("-m"), QStringLiteral("1024"),
             QStringLiteral("-smp"), QStringLiteral("2"), QStringLiteral("-nographic"),
             QStringLiteral("-nodefaults"), QStringLiteral("-no-reboot"), QStringLiteral("-kernel"),
             kDossier + QStringLiteral("/noyau/vmlinuz"), QStringLiteral("-initrd"),
             kDossier + QStringLiteral("/initramfs.cpio.gz"),
             // The first UART is the system's console, as on many a bench machine.
             QStringLiteral("-append"), QStringLiteral("console=ttyS0 panic=-1 quiet"),
             QStringLiteral("-serial"),
             QStringLiteral("file:") + kDossier + QStringLiteral("/console.log"),
             QStringLiteral("-serial"), QStringLiteral("pty"), QStringLiteral("-virtfs"),
             QStringLiteral("local,path=/,mount_tag=racine,security_model=none,readonly=on,"
                            "multidevs=remap"),
             QStringLiteral("-virtfs"),
             QStringLiteral("local,path=%1,mount_tag=partage,security_model=none")
                 .arg(kDossier + QStringLiteral("/partage")),
             QStringLiteral("-device"), QStringLiteral("qemu-xhci,id=xhci"),
             QStringLiteral("-chardev"), QStringLiteral("pty,id=u0"), QStringLiteral("-device"),
             QStringLiteral("usb-serial,chardev=u0,id=u1,serial=VOLET0001"), QStringLiteral("-qmp"),
             QStringLiteral("unix:%1/qmp.sock,server=on,wait=off").arg(kDossier)});
    }

    // The host end of a line QEMU made, from what it says as it starts ("char device
    // redirected to /dev/pts/3 (label u0)").
    QString pty(const QString& etiquette)
    {
        const QRegularExpression motif(
            QStringLiteral("redirected to (/dev/pts/[0-9]+) \\(label %1\\)").arg(etiquette));
        QString trouve;
        attendre(
            [&] {
                m_sortie += QString::fromLocal8Bit(m_qemu.readAll());
                trouve = motif.match(m_sortie).captured(1);
                return !trouve.isEmpty() || m_qemu.state() == QProcess::NotRunning;
            },
            30000);
        return trouve;
    }

    bool enMarche() const { return m_qemu.state() == QProcess::Running; }
    QString sortie() { return m_sortie += QString::fromLocal8Bit(m_qemu.readAll()); }

    void arreter()
    {
        if (m_qemu.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(m_qemu.processId()), SIGKILL);
        m_qemu.waitForFinished(5000);
    }
    QProcess& processus() { return m_qemu; }

private:
    QProcess m_qemu;
    QString m_sortie;
};

// QEMU's monitor protocol, a command at a time.
class Moniteur {
public:
    bool connecter()
    {
        const bool pret = attendre(
            [&] {
                m_socket.connectToServer(kDossier + QStringLiteral("/qmp.sock"));
                return m_socket.waitForConnected(200);
            },
            20000);
        return pret && !reponse().isEmpty() && // the greeting
               !commande(QStringLiteral("qmp_capabilities")).contains(QStringLiteral("error"));
    }
    QJsonObject commande(const QString& nom, const QJsonObject& arguments = {})
    {
        QJsonObject c{{QStringLiteral("execute"), nom}};
        if (!arguments.isEmpty())
            c.insert(QStringLiteral("arguments"), arguments);
        m_socket.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        for (;;) {
            const QJsonObject r = reponse();
            if (r.isEmpty() || !r.contains(QStringLiteral("event")))
                return r;
            m_evenements.append(r);
        }
    }
    // The next answer or event, empty when none comes in time.
    QJsonObject reponse(int delaiMs = 30000)
    {
        attendre([&] { return m_socket.canReadLine() || m_socket.waitForReadyRead(50); }, delaiMs);
        return m_socket.canReadLine() ? QJsonDocument::fromJson(m_socket.readLine()).object()
                                      : QJsonObject();
    }
    // Waits for the guest to have let the device go.
    bool retire(const QString& id)
    {
        const auto vu = [&] {
            for (const QJsonObject& e : std::as_const(m_evenements))
                if (e.value(QStringLiteral("event")) == QLatin1String("DEVICE_DELETED") &&
                    e.value(QStringLiteral("data")).toObject().value(QStringLiteral("device")) ==
                        id)
                    return true;
            return false;
        };
        return attendre(
            [&] {
                if (vu())
                    return true;
                if (const QJsonObject r = reponse(100); !r.isEmpty())
                    m_evenements.append(r);
                return vu();
            },
            60000);
    }
    void oublierEvenements() { m_evenements.clear(); }

private:
    QLocalSocket m_socket;
    QList<QJsonObject> m_evenements;
};

// volet-sim on the host end of one of the guest's lines, its lines in the shared folder,
// where the guest reads them.
struct Automate {
    QProcess processus;
    Automate(const QString& pty, const QString& nom)
    {
        processus.setStandardOutputFile(partage(QStringLiteral("sim-%1.txt").arg(nom)));
        processus.setStandardErrorFile(partage(QStringLiteral("sim-%1.err").arg(nom)));
        processus.start(qEnvironmentVariable("VOLET_SIM"), {QStringLiteral("--port"), pty});
    }
    ~Automate() { arreterProcessus(processus); }
};

} // namespace

class TestMachine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pilotesDuNoyau();

private:
    QString servir(const QString& demande);

    Machine m_machine;
    Moniteur m_moniteur;
    std::map<QString, std::unique_ptr<Automate>> m_automates;
};

// What the guest asks for, one line: "debrancher u1", "rebrancher u1", "brancher u2",
// "retirer u2"; "taire s1", the far end of a line stopped, its end of the line held and left
// unread, and "reveiller s1". The answer: "ok", or what went wrong.
QString TestMachine::servir(const QString& demande)
{
    const QStringList mots = demande.split(QLatin1Char(' '));
    const QString action = mots.value(0);
    const QString id = mots.value(1);
    const QString serie = QStringLiteral("VOLET000") + id.right(1);
    const QString chardev =
        id == QLatin1String("u1") ? QStringLiteral("u0") : id + QStringLiteral("c");
    const QJsonObject appareil{{QStringLiteral("driver"), QStringLiteral("usb-serial")},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("chardev"), chardev},
                               {QStringLiteral("serial"), serie}};
    const auto erreur = [](const QJsonObject& r) {
        return r.contains(QStringLiteral("return"))
                   ? QString()
                   : QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
    };
    if (action == QLatin1String("taire") || action == QLatin1String("reveiller")) {
        const auto automate = m_automates.find(id);
        if (automate == m_automates.end() || automate->second->processus.processId() <= 0)
            return QStringLiteral("pas d'automate sur %1").arg(id);
        ::kill(pid_t(automate->second->processus.processId()),
               action == QLatin1String("taire") ? SIGSTOP : SIGCONT);
        return QStringLiteral("ok");
    }
    if (action == QLatin1String("debrancher") || action == QLatin1String("retirer")) {
        m_moniteur.oublierEvenements();
        if (const QString e = erreur(
                m_moniteur.commande(QStringLiteral("device_del"), {{QStringLiteral("id"), id}}));
            !e.isEmpty())
            return e;
        if (!m_moniteur.retire(id))
            return QStringLiteral("le retrait de %1 n'a pas abouti").arg(id);
        if (action == QLatin1String("retirer"))
            m_automates.erase(id);
        return QStringLiteral("ok");
    }
    if (action == QLatin1String("brancher")) {
        const QJsonObject r =
            m_moniteur.commande(QStringLiteral("chardev-add"),
                                {{QStringLiteral("id"), chardev},
                                 {QStringLiteral("backend"),
                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("pty")},
                                              {QStringLiteral("data"), QJsonObject()}}}});
        const QString pty =
            r.value(QStringLiteral("return")).toObject().value(QStringLiteral("pty")).toString();
        if (pty.isEmpty())
            return erreur(r);
        // QEMU attaches the adapter only while someone holds the host end.
        m_automates[id] = std::make_unique<Automate>(pty, id);
    }
    if (action == QLatin1String("brancher") || action == QLatin1String("rebrancher")) {
        const QString e = erreur(m_moniteur.commande(QStringLiteral("device_add"), appareil));
        return e.isEmpty() ? QStringLiteral("ok") : e;
    }
    return QStringLiteral("demande inconnue : ") + demande;
}

void TestMachine::pilotesDuNoyau()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("qemu-system-x86_64")).isEmpty(),
             "qemu-system-x86_64 manque : scripts/dependances.sh test l'installe");
    QDir(partage(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(partage(QString())));
    QProcess preparer;
    preparer.setProcessChannelMode(QProcess::ForwardedChannels);
    preparer.start(QStringLiteral("bash"), {kScripts + QStringLiteral("/preparer.sh"), kDossier,
                                            kScripts + QStringLiteral("/invite.sh")});
    QVERIFY(preparer.waitForFinished(240000));
    QCOMPARE(preparer.exitCode(), 0);
    {
        QFile env(partage(QStringLiteral("env")));
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write(QStringLiteral("VOLET_EXE='%1'\nVOLET_SIM='%2'\nINVITE='%3'\n")
                      .arg(qEnvironmentVariable("VOLET_EXE"), qEnvironmentVariable("VOLET_SIM"),
                           QStringLiteral(VOLET_INVITE))
                      .toUtf8());
    }

    // KVM where the guest boots on it; here it hangs early, and plain emulation boots.
    const auto demarre = [&] {
        return attendre(
                   [&] {
                       return lireFichier(kDossier + QStringLiteral("/console.log"))
                                  .contains(QStringLiteral("init : départ")) ||
                              !m_machine.enMarche();
                   },
                   30000) &&
               m_machine.enMarche();
    };
    QString acceleration = QStringLiteral("kvm");
    bool lancee = false;
    if (QFileInfo(QStringLiteral("/dev/kvm")).isWritable()) {
        m_machine.demarrer(acceleration);
        QVERIFY2(m_machine.processus().waitForStarted(), "QEMU ne démarre pas");
        lancee = demarre();
        if (!lancee)
            m_machine.arreter();
    }
    if (!lancee) {
        acceleration = QStringLiteral("tcg");
        m_machine.demarrer(acceleration);
        QVERIFY2(m_machine.processus().waitForStarted(), "QEMU ne démarre pas");
    }
    qInfo("accélération : %s", qPrintable(acceleration));
    const QString ptyUsb = m_machine.pty(QStringLiteral("u0"));
    const QString ptyUart = m_machine.pty(QStringLiteral("serial1"));
    QVERIFY2(!ptyUsb.isEmpty() && !ptyUart.isEmpty(), qPrintable(m_machine.sortie()));
    m_automates[QStringLiteral("u1")] = std::make_unique<Automate>(ptyUsb, QStringLiteral("u1"));
    m_automates[QStringLiteral("s1")] = std::make_unique<Automate>(ptyUart, QStringLiteral("s1"));
    QVERIFY2(lancee || demarre(),
             qPrintable(lireFichier(kDossier + QStringLiteral("/console.log"))));
    QVERIFY2(m_moniteur.connecter(), "le moniteur de QEMU ne répond pas");

    // The guest's requests, each answered once, until it powers off.
    int servies = 0;
    const bool fini = attendre(
        [&] {
            const QString demande = lireFichier(partage(QStringLiteral("demande")));
            const qsizetype espace = demande.indexOf(QLatin1Char(' '));
            if (espace > 0 && demande.left(espace).toInt() == servies + 1) {
                const QString reponse = servir(demande.mid(espace + 1).trimmed());
                qInfo("invité : %s → %s", qPrintable(demande.trimmed()), qPrintable(reponse));
                QFile f(partage(QStringLiteral("reponse.tmp")));
                if (f.open(QIODevice::WriteOnly)) {
                    f.write(QStringLiteral("%1 %2\n").arg(++servies).arg(reponse).toUtf8());
                    f.close();
                    QFile::remove(partage(QStringLiteral("reponse")));
                    f.rename(partage(QStringLiteral("reponse")));
                }
            }
            return !m_machine.enMarche();
        },
        360000);
    const QString rapport = lireFichier(partage(QStringLiteral("invite.txt")));
    qInfo("%s", qPrintable(rapport));
    QVERIFY2(fini, "l'invité ne s'est pas arrêté à temps");
    QVERIFY2(rapport.contains(QStringLiteral("Totals: ")),
             qPrintable(lireFichier(partage(QStringLiteral("invite.log"))) +
                        lireFichier(kDossier + QStringLiteral("/console.log"))));
    QVERIFY2(!rapport.contains(QStringLiteral("FAIL!")), "un scénario a échoué dans l'invité");
    QCOMPARE(lireFichier(partage(QStringLiteral("code"))).trimmed(), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestMachine)
#include "tst_machine.moc"
