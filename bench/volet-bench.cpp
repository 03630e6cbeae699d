// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Measures volet and prints what it found; asserts nothing. Beside volet, where it makes
// sense, the floor: a minimal Qt Widgets program with a serial port, built the same way.
//   start-up to the window shown, peak memory, CPU idle with the port open, CPU under a
//   30 bytes/s stream and under a flood    -- the real programs, in Xvfb
//   byte-to-display latency, tick cadence  -- the real window and port, in this process
#include "PortTemoin.h"
#include "Pty.h"
#include "ServeurX.h"
#include "app/Feuille1.h"
#include "serial/PortSerieQt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace volet;

namespace {

struct Mesures {
    double demarrageMs = 0;
    double memoireMio = 0;
    double cpuReposPct = 0;
    double cpuFluxPct = 0;
    double cpuDelugePct = 0;
    qint64 octetsDeluge = 0;
};

// CPU time of every thread of a process, in nanoseconds.
qint64 tempsCpuNs(qint64 pid)
{
    qint64 total = 0;
    const QDir taches(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : taches.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(taches.filePath(t + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

double memoireCreteMio(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Runs `action` for `duree`, and returns the process's CPU use over it, in % of one core.
template <class Action>
double cpuPendant(qint64 pid, std::chrono::milliseconds duree, Action action)
{
    const qint64 avant = tempsCpuNs(pid);
    QElapsedTimer horloge;
    horloge.start();
    while (horloge.elapsed() < duree.count())
        action(horloge);
    const qint64 ecoule = horloge.nsecsElapsed();
    return 100.0 * double(tempsCpuNs(pid) - avant) / double(ecoule);
}

Mesures mesurerProgramme(const ServeurX& x, const QString& programme, const QString& titre,
                         std::chrono::milliseconds duree)
{
    Mesures m;
    Pty pty;
    QProcess p;
    QProcessEnvironment env = x.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), pty.chemin());
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer horloge;
    horloge.start();
    p.start(programme);
    if (!p.waitForStarted() || x.attendreFenetre(titre, 20000) == 0) {
        std::fprintf(stderr, "%s n'a pas montré sa fenêtre\n", qPrintable(programme));
        return m;
    }
    m.demarrageMs = horloge.nsecsElapsed() / 1e6;
    QThread::sleep(1); // let it settle
    const qint64 pid = p.processId();

    m.cpuReposPct = cpuPendant(pid, duree, [](QElapsedTimer&) { QThread::msleep(100); });

    int octet = 0;
    qint64 prochain = 0;
    m.cpuFluxPct = cpuPendant(pid, duree, [&](QElapsedTimer& h) {
        // 30 bytes a second, one at a time, the pace of the real line.
        while (h.nsecsElapsed() < prochain)
            QThread::usleep(500);
        pty.ecrire(QByteArray(1, char(octet++)));
        prochain += 1'000'000'000 / 30;
    });

    QByteArray bloc(4096, Qt::Uninitialized);
    for (int i = 0; i < bloc.size(); ++i)
        bloc[i] = char(i * 7);
    m.cpuDelugePct = cpuPendant(pid, duree, [&](QElapsedTimer&) {
        pty.ecrire(bloc);
        m.octetsDeluge += bloc.size();
    });
    QThread::msleep(500);
    m.memoireMio = memoireCreteMio(pid);
    p.terminate();
    p.waitForFinished(5000);
    return m;
}

double percentile(QList<double> v, double q)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(q * double(v.size())))];
}

double moyenne(const QList<double>& v)
{
    double s = 0;
    for (double d : v)
        s += d;
    return v.isEmpty() ? 0 : s / double(v.size());
}

// From a click on "Ouverture" to the 90th tick, on the real timer; with `deluge`, while the
// far end of a real port writes as fast as it can.
struct Cadence {
    double totalMs = 0, moyenneMs = 0, p99Ms = 0, maxMs = 0;
};

Cadence mesurerCadence(bool deluge)
{
    Cadence c;
    Pty pty;
    QProcessEnvironment env;
    env.insert(QStringLiteral("VOLET_COM1"), pty.chemin());
    PortTemoin temoin;
    PortSerieQt reel(env);
    PortSerie& port = deluge ? static_cast<PortSerie&>(reel) : temoin;
    Feuille1 feuille(port, {}, QStringLiteral("/nulle/part/volet"));
    if (feuille.Form_Load())
        return c;
    feuille.show();
    feuille.activateWindow();
    std::atomic<bool> fini = false;
    std::thread flot;
    if (deluge) {
        flot = std::thread([&] {
            const QByteArray bloc(4096, '\x55');
            while (!fini)
                pty.ecrire(bloc);
        });
    }
    QList<qint64> instants;
    QElapsedTimer horloge;
    struct Filtre : QObject {
        QList<qint64>* instants;
        QElapsedTimer* horloge;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Resize)
                instants->append(horloge->nsecsElapsed());
            return false;
        }
    } filtre;
    filtre.instants = &instants;
    filtre.horloge = &horloge;
    feuille.Volet(0)->installEventFilter(&filtre);
    QEventLoop boucle;
    QTimer::singleShot(200, [&] {
        horloge.start();
        feuille.UpDown(0)->click();
    });
    QTimer verif;
    verif.callOnTimeout([&] {
        if (instants.size() >= 90 || (horloge.isValid() && horloge.elapsed() > 10000))
            boucle.quit();
    });
    verif.start(5);
    boucle.exec();
    fini = true;
    if (flot.joinable()) {
        feuille.Termine(); // the writer may be waiting for room in the pty
        pty.lire(1 << 20, 10);
        flot.join();
    }
    QList<double> intervalles;
    for (qsizetype i = 1; i < instants.size(); ++i)
        intervalles << (instants[i] - instants[i - 1]) / 1e6;
    c.totalMs = instants.isEmpty() ? 0 : instants.last() / 1e6;
    c.moyenneMs = moyenne(intervalles);
    c.p99Ms = percentile(intervalles, 0.99);
    c.maxMs = intervalles.isEmpty() ? 0 : *std::max_element(intervalles.begin(), intervalles.end());
    return c;
}

// From a byte written at the far end to "RS232 IN" showing it.
struct Latence {
    double medianeMs = 0, p99Ms = 0;
};

Latence mesurerLatence()
{
    Latence l;
    Pty pty;
    QProcessEnvironment env;
    env.insert(QStringLiteral("VOLET_COM1"), pty.chemin());
    PortSerieQt port(env);
    Feuille1 feuille(port, {}, QStringLiteral("/nulle/part/volet"));
    if (feuille.Form_Load())
        return l;
    feuille.show();
    feuille.activateWindow();
    QEventLoop boucle;
    QElapsedTimer horloge;
    QList<double> latences;
    QString attendu;
    QElapsedTimer attente;
    attente.start();
    while (!feuille.pollDemarre() && attente.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!feuille.pollDemarre()) {
        std::fprintf(stderr, "la fenêtre n'a pas été activée\n");
        return l;
    }
    // Connected after the window's own pass, so it runs after it on the same signal.
    QObject::connect(&port, &PortSerie::donneesRecues, &boucle, [&] {
        if (feuille.V24(1)->text().endsWith(attendu)) {
            latences << horloge.nsecsElapsed() / 1e6;
            boucle.quit();
        }
    });
    for (int i = 0; i < 300; ++i) {
        const char octet = char(i % 251);
        attendu = QString::fromLatin1(QByteArray(1, octet).toHex().toUpper());
        horloge.start();
        pty.ecrire(QByteArray(1, octet));
        QTimer::singleShot(1000, &boucle, &QEventLoop::quit);
        boucle.exec();
        QThread::msleep(5);
    }
    l.medianeMs = percentile(latences, 0.5);
    l.p99Ms = percentile(latences, 0.99);
    return l;
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("—");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const auto duree = std::chrono::milliseconds(args.size() > 1 ? args[1].toInt() * 1000
                                                                 : 10000); // seconds per CPU figure
    const QString dossier = QCoreApplication::applicationDirPath();
    const QString volet =
        qEnvironmentVariable("VOLET_EXE", dossier + QStringLiteral("/../src/volet"));
    const QString plancher = dossier + QStringLiteral("/plancher");

    const Cadence cadence = mesurerCadence(false);
    const Cadence cadenceDeluge = mesurerCadence(true);
    const Latence latence = mesurerLatence();

    ServeurX x;
    if (!x.pret()) {
        std::fprintf(stderr, "%s\n", qPrintable(x.erreur()));
        return 1;
    }
    const Mesures v =
        mesurerProgramme(x, volet, QStringLiteral("Commande de volet (COM1 300 Bds)"), duree);
    const Mesures p = mesurerProgramme(x, plancher, QStringLiteral("plancher"), duree);

    const auto ligne = [](const char* quoi, const QString& a, const QString& b, const QString& r) {
        std::printf("| %s | %s | %s | %s |\n", quoi, qPrintable(a), qPrintable(b), qPrintable(r));
    };
    const auto n = [](double d, int dec) { return QString::number(d, 'f', dec); };
    std::printf("Mesures du %s sur %s (%d cœurs), %lld s par chiffre de CPU\n\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                qPrintable(QSysInfo::prettyProductName()), QThread::idealThreadCount(),
                static_cast<long long>(duree.count() / 1000));
    std::printf("| mesure | volet | plancher Qt | rapport |\n|---|---|---|---|\n");
    ligne("démarrage jusqu'à la fenêtre montrée (ms)", n(v.demarrageMs, 1), n(p.demarrageMs, 1),
          ratio(v.demarrageMs, p.demarrageMs));
    ligne("mémoire de crête (Mio)", n(v.memoireMio, 1), n(p.memoireMio, 1),
          ratio(v.memoireMio, p.memoireMio));
    ligne("CPU au repos, port ouvert (% d'un cœur)", n(v.cpuReposPct, 5), n(p.cpuReposPct, 5),
          ratio(v.cpuReposPct, p.cpuReposPct));
    ligne("CPU sous 30 octets/s (% d'un cœur)", n(v.cpuFluxPct, 3), n(p.cpuFluxPct, 3),
          ratio(v.cpuFluxPct, p.cpuFluxPct));
    ligne("CPU sous un déluge (% d'un cœur)", n(v.cpuDelugePct, 1), n(p.cpuDelugePct, 1),
          ratio(v.cpuDelugePct, p.cpuDelugePct));
    ligne("octets envoyés pendant le déluge (Mio)", n(v.octetsDeluge / 1048576.0, 1),
          n(p.octetsDeluge / 1048576.0, 1), QStringLiteral("—"));
    // Figures of volet alone: no floor to compare with.
    const auto seul = [&](const char* quoi, double valeur, int dec) {
        ligne(quoi, n(valeur, dec), QStringLiteral("—"), QStringLiteral("—"));
    };
    seul("latence octet → RS232 IN, médiane (ms)", latence.medianeMs, 3);
    seul("latence octet → RS232 IN, 99e centile (ms)", latence.p99Ms, 3);
    seul("ouverture complète, 90 pas (ms ; attendu 4500)", cadence.totalMs, 1);
    seul("intervalle entre pas, moyenne (ms)", cadence.moyenneMs, 2);
    seul("intervalle entre pas, 99e centile (ms)", cadence.p99Ms, 2);
    seul("intervalle entre pas, maximum (ms)", cadence.maxMs, 2);
    seul("ouverture complète pendant un déluge (ms)", cadenceDeluge.totalMs, 1);
    seul("intervalle entre pas pendant un déluge, 99e centile (ms)", cadenceDeluge.p99Ms, 2);
    seul("intervalle entre pas pendant un déluge, maximum (ms)", cadenceDeluge.maxMs, 2);
    return 0;
}
