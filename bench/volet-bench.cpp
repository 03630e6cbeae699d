// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Measures what a user of volet sees, and prints it; asserts nothing. The real programs,
// timed from outside in a real X server (Xvfb, openbox, a session bus started first), beside
// the floor (the least a Qt program with a serial port does, bench/plancher.cpp) and the
// serial terminals Debian ships, when they are installed. Every figure is taken over
// several rounds, the programs interleaved within each round, each round in an order of its
// own, shuffled from a fixed seed: median (min – max); and every ratio to the floor round by
// round too, with its quartiles, against which the goals are judged.
//   start-up        from exec to the window coming up, and to the program's first drawing:
//                   the first damage in that window itself once viewable, checked once per
//                   program to be its own paint; one shorter than loading Qt is refused
//   memory          resident after start-up and after a while idle; peak after the flood
//   latency         from a byte written at the far end to the pixels changing where the
//                   window shows it ("RS232 IN"), median of a run, 99th centile of them all
//   CPU             program and X server, idle, at 30 bytes/s (the real line, the writer
//                   asleep between bytes), in a flood, with the server's damage reports off
//   wake-ups        voluntary context switches per second idle, per byte at 30 bytes/s
//   cadence         volet's panel as painted on the server, alone and under a CPU hog
// volet runs a second time in each round with its journal of the line. A program that
// drops its pseudo-terminal during a run gives no figures for that run. And for volet
// alone: CPU and wake-ups while it waits for a vanished port to come back, in a quiet
// folder and in a busy one, the time a way out takes on a line that takes nothing, and
// peak memory with a help file at the cap.
#include "ObservateurX.h"
#include "Outils.h"
#include "Processus.h"
#include "Pty.h"
#include "ServeurX.h"
#include "common/Disposition.h"
#include "help/TexteAide.h"
#include "journal/Journal.h"
#include "serial/PortSerie.h"
#include "serial/PortTermios.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace volet;

namespace {

const QString kTitreVolet = QStringLiteral("Commande de volet (COM1 300 Bds)");
const QString kPremierDessin = QStringLiteral("démarrage jusqu'au premier dessin (ms)");
const QString kMemoireDemarrage = QStringLiteral("mémoire après le démarrage (Mio)");
// The crowded machine: that many more processes, asleep, which volet's start walks in /proc.
constexpr int kFoule = 5000;
const QString kPremierDessinFoule =
    QStringLiteral("démarrage jusqu'au premier dessin, %1 processus de plus (ms)").arg(kFoule);
const QString kLatence = QStringLiteral("latence octet → pixels, médiane de 20 (ms)");
const QString kLatence99 =
    QStringLiteral("latence octet → pixels, 99e centile de tous les tours (ms)");
const QString kCpuParOctet =
    QStringLiteral("µs de CPU par octet à 30 octets/s, programme + serveur X");
// A flood journaled stops there, far below the journal's size limit: some 5 bytes written
// for each one received.
constexpr qint64 kDelugeJournal = qint64(8) << 20;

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

// A field of /proc/PID/status, summed over the threads when `parTache`.
qint64 champStatut(qint64 pid, const QByteArray& champ, bool parTache)
{
    QStringList fichiers;
    if (parTache) {
        const QDir taches(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& t : taches.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            fichiers << taches.filePath(t + QStringLiteral("/status"));
    } else {
        fichiers << QStringLiteral("/proc/%1/status").arg(pid);
    }
    qint64 total = 0;
    for (const QString& chemin : fichiers) {
        QFile f(chemin);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith(champ + ':'))
                total += l.mid(champ.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return total;
}

qint64 reveils(qint64 pid) { return champStatut(pid, "voluntary_ctxt_switches", true); }
double memoireMio(qint64 pid) { return champStatut(pid, "VmRSS", false) / 1024.0; }
double memoireCreteMio(qint64 pid) { return champStatut(pid, "VmHWM", false) / 1024.0; }

double mediane(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median and its spread, the first and third quartiles (the medians of the lower and the
// upper half): the middle half of the rounds, which one slow round does not move.
struct Quartiles {
    double q1 = 0;
    double mediane = 0;
    double q3 = 0;
};
Quartiles quartiles(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype moitie = v.size() / 2;
    return {mediane(v.mid(0, std::max<qsizetype>(1, moitie))), mediane(v),
            mediane(v.mid(v.size() - std::max<qsizetype>(1, moitie)))};
}

// The figures of one measure for one program, by round (a figure taken once, outside the
// rounds, has round -1). Its median is computed in one place, and printed as it is used: the
// ratio columns divide printed medians.
struct Serie {
    std::map<int, double> parTour;
    void ajouter(int tour, double v) { parTour[tour] = v; }
    QList<double> valeurs() const
    {
        QList<double> v;
        for (const auto& [tour, valeur] : parTour)
            v << valeur;
        return v;
    }
    // The median as printed.
    double medianeImprimee(int decimales) const
    {
        return QString::number(mediane(valeurs()), 'f', decimales).toDouble();
    }
    QString texte(int decimales) const
    {
        const QList<double> v = valeurs();
        if (v.isEmpty())
            return QStringLiteral("—");
        const QString m = QString::number(medianeImprimee(decimales), 'f', decimales);
        if (v.size() == 1)
            return m;
        const auto [min, max] = std::minmax_element(v.begin(), v.end());
        return QStringLiteral("%1 (%2 – %3)")
            .arg(m, QString::number(*min, 'f', decimales), QString::number(*max, 'f', decimales));
    }
};

// Round by round, `a` against `b` in the same round: their ratio, or with `ecart` their
// difference. Rounds that only one of them has are left out.
QList<double> apparies(const Serie& a, const Serie& b, bool ecart)
{
    QList<double> v;
    for (const auto& [tour, valeur] : a.parTour)
        if (const auto autre = b.parTour.find(tour);
            tour >= 0 && autre != b.parTour.end() && (ecart || autre->second > 0))
            v << (ecart ? valeur - autre->second : valeur / autre->second);
    return v;
}

double centile(QList<double> v, double q)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(q * double(v.size())))];
}

// Where a program shows the bytes received ("RS232 IN", or the floor's label in its place) is
// found on screen by a mark of its own: the first row of `couleur` in the column `x` of its
// window is `haut` pixels below the top of its client area (the menu bar above varies).
struct Repere {
    int x;
    QColor couleur;
    int haut;
};
// volet's: panel 1, green from the top of the client area, where the layout puts it (at 15
// twips to a pixel).
const Repere kRepereVolet{
    (ficheControle(Nom::Volet, 0).left + ficheControle(Nom::Volet, 0).width / 2) / 15,
    QColor(0, 192, 0), ficheControle(Nom::Volet, 0).top / 15};
// The floor's: its label, in the place of volet's display of the bytes received, green.
const Repere kReperePlancher{
    (ficheControle(Nom::RS232, 1).left + ficheControle(Nom::V24, 1).left +
     ficheControle(Nom::V24, 1).width / 2) /
        15,
    QColor(0, 192, 0), (ficheControle(Nom::RS232, 1).top + ficheControle(Nom::V24, 1).top) / 15};

struct Programme {
    QString nom;
    QString executable;
    QStringList arguments = {}; // %1: the device
    QStringList environnement = {};
    // A Qt program cannot draw before Qt's libraries are loaded: a start-up shorter than that
    // is a measuring fault, and is refused.
    bool qt = true;
    // Keys typed once its window is up: what a user does to see the bytes (and, for some, to
    // open the port).
    QStringList touches = {};
    // Writes what it reads at start (its session, with the device), before each run.
    std::function<void(const QString& peripherique)> preparer = {};
    // Checked after each run: what makes the run's figures stand for this program (for
    // instance, that it wrote what it is measured for); the reason it does not, if any.
    std::function<std::optional<QString>()> verifier = {};
    // Whether it is measured at idle (a variant that only adds work per byte is not).
    bool repos = true;
    // The flood stops after that many bytes, if not 0 (a journal has a size limit).
    qint64 delugeMax = 0;
    // What its window shows of the bytes received.
    QString montre = {};
    // Where it shows them, if found by a mark; its whole window otherwise.
    std::optional<Repere> repere = {};
    // A serial terminal of the system, which volet is to beat.
    bool pair = false;
    // volet, or a build of it: compared with the floor and with the best of the terminals.
    bool compare = false;
    // Started on the crowded machine too.
    bool foule = false;
};

// `n` more processes, asleep, for as long as the object lives; each dies with the benchmark.
// Made one after the other: some 2 s for 5 000.
struct Foule {
    std::vector<pid_t> pids;
    explicit Foule(int n)
    {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // As a process of the desktop sleeps: its own program, three descriptors.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::close_range(3, ~0U, 0);
                ::execlp("sleep", "sleep", "86400", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0)
                break;
            pids.push_back(pid);
        }
    }
    ~Foule()
    {
        for (const pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
};

// CPU use over a measure, in % of one core, and its length.
struct Cpu {
    double programme = 0;
    double serveur = 0;
    double secondes = 0;
};

struct Banc {
    ServeurX& x;
    ObservateurX& observateur;
    QProcessEnvironment env;
    std::chrono::milliseconds duree;       // of the CPU figure at 30 bytes/s
    std::chrono::milliseconds dureeDeluge; // of the flood
    std::chrono::milliseconds repos;       // idle, port open, before memory is read again
    double chargementQtMs = 0;             // the shortest start of a Qt program that draws nothing
    std::map<QString, std::map<QString, Serie>> resultats = {}; // measure -> program -> figures
    QStringList ordre = {};                                     // the measures, first seen first
    int tour = -1;                               // the round being run, -1 outside the rounds
    std::map<QString, int> lache = {};           // program -> runs in which it dropped the port
    std::map<QString, int> refuses = {};         // program -> start-ups refused as impossible
    std::map<QString, QStringList> ecartes = {}; // program -> why runs of it were left out
    std::map<QString, QList<double>> toutesLatences = {}; // program -> every latency of every round
    QStringList verifications = {};                       // what the check of the first drawing saw

    void noter(const QString& mesure, const QString& programme, double valeur)
    {
        if (!ordre.contains(mesure))
            ordre << mesure;
        resultats[mesure][programme].ajouter(tour, valeur);
    }

    // Starts `programme` with `peripherique` as its COM1, in the benchmark's environment;
    // `variables`: more of it, as NAME=value.
    void lancer(QProcess& processus, const QString& programme, const QString& peripherique,
                const QStringList& arguments = {}, const QStringList& variables = {}) const
    {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("VOLET_COM1"), peripherique);
        for (const QString& v : variables)
            e.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        processus.setProcessEnvironment(e);
        processus.start(programme, arguments);
    }

    // Runs `action` for `pendant`, or until it returns false, and returns CPU use over it of
    // the program and of the X server. The server reports no drawing meanwhile: that costs
    // it CPU of its own, which is not the program's.
    template <class Action>
    Cpu cpuPendant(qint64 pid, std::chrono::milliseconds pendant, Action action)
    {
        observateur.ecouter(false);
        const qint64 avant = tempsCpuNs(pid);
        const qint64 avantX = tempsCpuNs(x.pidServeur());
        QElapsedTimer horloge;
        horloge.start();
        while (horloge.elapsed() < pendant.count() && action(horloge)) {
        }
        const double ecoule = double(horloge.nsecsElapsed());
        return {100.0 * double(tempsCpuNs(pid) - avant) / ecoule,
                100.0 * double(tempsCpuNs(x.pidServeur()) - avantX) / ecoule, ecoule / 1e9};
    }

    // The keys of a program, typed into its own window.
    void taper(qint64 pid, const QStringList& touches)
    {
        if (touches.isEmpty())
            return;
        const QString id = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), QString::number(pid)})
                               .section(QLatin1Char('\n'), 0, 0);
        if (!id.isEmpty())
            x.activer(id.toULongLong());
        x.touches(touches);
    }

    // Readies the run of `p` on `pty`: its output dropped, its own preparation done; the
    // arguments it is to be started with, the pseudo-terminal's name in them.
    static QStringList preparer(const Programme& p, const Pty& pty, QProcess& processus)
    {
        processus.setStandardOutputFile(QProcess::nullDevice());
        processus.setStandardErrorFile(QProcess::nullDevice());
        QStringList arguments;
        for (const QString& a : p.arguments)
            arguments << QString(a).replace(QStringLiteral("%1"), pty.chemin());
        if (p.preparer)
            p.preparer(pty.chemin());
        return arguments;
    }

    // Starts `p` once, unmeasured: the first start of a program after a build reads it and
    // its libraries from the disk, which no later start does. And checks on it that its first
    // damage once viewable is its own paint: stopped (SIGSTOP) as soon as its window is
    // viewable, it can paint nothing, so that the server must report no damage in the window
    // meanwhile; it paints once it goes on (SIGCONT).
    void echauffer(const Programme& p)
    {
        Pty pty;
        QProcess processus;
        const QStringList arguments = preparer(p, pty, processus);
        observateur.ecouter(true);
        observateur.oublier();
        lancer(processus, p.executable, pty.chemin(), arguments, p.environnement);
        const auto fenetre = observateur.attendreFenetre(QDeadlineTimer(20000));
        const qint64 pid = processus.processId();
        if (!fenetre || pid <= 0) {
            verifications << QStringLiteral("%1 : pas de fenêtre, rien de vérifié").arg(p.nom);
            arreterProcessus(processus);
            return;
        }
        ::kill(pid_t(pid), SIGSTOP);
        const auto arrete = observateur.attendrePremierDessin(*fenetre, QDeadlineTimer(500));
        const qint64 reprise = ObservateurX::maintenantNs();
        ::kill(pid_t(pid), SIGCONT);
        const auto dessin =
            arrete ? std::nullopt
                   : observateur.attendrePremierDessin(*fenetre, QDeadlineTimer(20000));
        if (arrete)
            verifications << QStringLiteral("%1 : un dommage dans sa fenêtre pendant qu'il était "
                                            "arrêté ; son premier dommage n'est peut-être pas son "
                                            "dessin")
                                 .arg(p.nom);
        else if (!dessin)
            verifications << QStringLiteral("%1 : aucun dommage pendant l'arrêt, ni après la "
                                            "reprise")
                                 .arg(p.nom);
        else
            verifications << QStringLiteral("%1 : aucun dommage en 500 ms d'arrêt, son dessin "
                                            "%2 ms après la reprise")
                                 .arg(p.nom)
                                 .arg((dessin->instantNs - reprise) / 1e6, 0, 'f', 1);
        QThread::msleep(300);
        arreterProcessus(processus);
    }

    // The top of the client area of `fenetre`, in pixels from the window's top, by the mark.
    std::optional<int> hautClient(const ObservateurX::Fenetre& fenetre, const Repere& repere)
    {
        const QImage colonne = observateur.capture(
            QRect(fenetre.zone.x() + repere.x, fenetre.zone.y(), 1, fenetre.zone.height()));
        for (int y = 0; y < colonne.height(); ++y)
            if (colonne.pixelColor(0, y) == repere.couleur)
                return y - repere.haut;
        return std::nullopt;
    }

    // Where `p` shows the bytes received, on screen: "RS232 IN" by its mark, or its window.
    std::optional<QRect> zoneRecus(const ObservateurX::Fenetre& fenetre, const Programme& p)
    {
        if (!p.repere)
            return fenetre.zone;
        const auto haut = hautClient(fenetre, *p.repere);
        if (!haut)
            return std::nullopt;
        const FicheControle& recus = ficheControle(Nom::RS232, 1);
        const auto px = [](int twips) { return twips / 15; };
        return QRect(fenetre.zone.x() + px(recus.left), fenetre.zone.y() + *haut + px(recus.top),
                     px(recus.width), px(recus.height));
    }

    // Waits until the X server is done with what ran before (a terminal that scrolled a flood
    // leaves it drawing for a while after its end): until it takes under 1 % of a core over
    // 200 ms, for 5 s at most.
    void attendreServeurCalme() const
    {
        QElapsedTimer horloge;
        horloge.start();
        qint64 avant = tempsCpuNs(x.pidServeur());
        while (horloge.elapsed() < 5000) {
            QThread::msleep(200);
            const qint64 apres = tempsCpuNs(x.pidServeur());
            if (apres - avant < 2'000'000)
                return;
            avant = apres;
        }
    }

    // One run of `p` on a fresh pseudo-terminal. Its figures count only if it still holds the
    // port at the end, and if its own check passes.
    // The start of `p` on `pty`, once the server is calm: its window, and the times from the
    // start to the window shown and to the first drawing (ms). Nothing if it showed none.
    struct Demarrage {
        ObservateurX::Fenetre fenetre;
        double montree = 0;
        double premierDessin = 0;
    };
    std::optional<Demarrage> demarrer(const Programme& p, const Pty& pty, QProcess& processus)
    {
        const QStringList arguments = preparer(p, pty, processus);
        attendreServeurCalme();
        observateur.ecouter(true);
        observateur.oublier();
        const qint64 depart = ObservateurX::maintenantNs();
        lancer(processus, p.executable, pty.chemin(), arguments, p.environnement);
        const auto fenetre = observateur.attendreFenetre(QDeadlineTimer(20000));
        const auto premier =
            fenetre ? observateur.attendrePremierDessin(*fenetre, QDeadlineTimer(20000))
                    : std::nullopt;
        if (!processus.waitForStarted() || !premier) {
            std::fprintf(stderr, "%s n'a pas montré sa fenêtre\n", qPrintable(p.nom));
            arreterProcessus(processus);
            return std::nullopt;
        }
        return Demarrage{*fenetre, (fenetre->instantNs - depart) / 1e6,
                         (premier->instantNs - depart) / 1e6};
    }

    // The first drawing of `p` on a crowded machine (kFoule more processes, made by the
    // caller), counted only if it holds its port.
    void mesurerDansLaFoule(const Programme& p)
    {
        Pty pty;
        QProcess processus;
        const auto demarre = demarrer(p, pty, processus);
        if (!demarre)
            return;
        QThread::msleep(300);
        const bool tient = tientLePort(processus.processId(), pty.chemin());
        arreterProcessus(processus);
        if (tient)
            noter(kPremierDessinFoule, p.nom, demarre->premierDessin);
    }

    void mesurer(const Programme& p)
    {
        Pty pty;
        QProcess processus;
        const auto demarre = demarrer(p, pty, processus);
        if (!demarre)
            return;
        const auto* fenetre = &demarre->fenetre;
        const double montree = demarre->montree;
        const double demarrage = demarre->premierDessin;
        const qint64 pid = processus.processId();
        QThread::msleep(700); // the first paints are over, the program waits
        taper(pid, p.touches);
        if (!tientLePort(pid, pty.chemin())) { // not worth measuring further
            ++lache[p.nom];
            arreterProcessus(processus);
            return;
        }

        QList<std::pair<QString, double>> releves;
        const auto relever = [&](const QString& mesure, double valeur) {
            releves.append({mesure, valeur});
        };
        bool refuse = false;
        if (p.qt && demarrage < chargementQtMs) {
            refuse = true;
            std::fprintf(stderr,
                         "%s : démarrage de %.1f ms refusé (moins que le chargement de Qt)\n",
                         qPrintable(p.nom), demarrage);
        } else {
            relever(QStringLiteral("démarrage jusqu'à la fenêtre montrée (ms)"), montree);
            relever(kPremierDessin, demarrage);
        }
        relever(kMemoireDemarrage, memoireMio(pid));
        // A byte written at the far end, until the pixels where the window shows it change on
        // the server.
        QList<double> latences;
        if (const auto zone = zoneRecus(*fenetre, p)) {
            for (int i = 0; i < 20; ++i) {
                observateur.oublier();
                const qint64 ecrit = ObservateurX::maintenantNs();
                pty.ecrire(QByteArray(1, char(0x30 + i)));
                if (const auto d = observateur.attendreDommage(*zone, QDeadlineTimer(1000)))
                    latences << (d->instantNs - ecrit) / 1e6;
                QThread::msleep(60);
            }
        } else {
            std::fprintf(stderr, "%s : « RS232 IN » introuvable à l'écran\n", qPrintable(p.nom));
        }
        if (!latences.isEmpty())
            relever(kLatence, centile(latences, 0.5));

        if (p.repos) {
            // Idle from a second after the last byte: the bus's notice of the displays' last
            // change goes up to a second after it.
            QThread::msleep(1000);
            const qint64 reveilsRepos = reveils(pid);
            const Cpu calme = cpuPendant(pid, repos, [](QElapsedTimer&) {
                QThread::msleep(100);
                return true;
            });
            relever(QStringLiteral("CPU au repos, port ouvert (% d'un cœur)"), calme.programme);
            relever(QStringLiteral("réveils par seconde au repos"),
                    double(reveils(pid) - reveilsRepos) / calme.secondes);
            relever(memoireApresRepos(), memoireMio(pid));
        }

        int octet = 0;
        qint64 prochain = 0;
        const qint64 reveilsAvant = reveils(pid);
        const Cpu flux = cpuPendant(pid, duree, [&](QElapsedTimer& h) {
            // 30 bytes a second, one at a time, the pace of the real line; asleep in between.
            if (const qint64 reste = prochain - h.nsecsElapsed(); reste > 0)
                QThread::usleep(quint64(reste / 1000));
            pty.ecrire(QByteArray(1, char(octet++)));
            prochain += 1'000'000'000 / 30;
            return true;
        });
        relever(QStringLiteral("CPU à 30 octets/s, programme (%)"), flux.programme);
        relever(QStringLiteral("CPU à 30 octets/s, serveur X (%)"), flux.serveur);
        relever(QStringLiteral("CPU à 30 octets/s, programme + serveur X (%)"),
                flux.programme + flux.serveur);
        relever(QStringLiteral("réveils par octet à 30 octets/s"),
                double(reveils(pid) - reveilsAvant) / std::max(1, octet));
        // What the program spent in that time, per byte (idle included: nothing measurable for
        // volet and the floor).
        const double usParOctet = 1e6 * flux.secondes / 100.0 / std::max(1, octet);
        relever(QStringLiteral("µs de CPU par octet à 30 octets/s, programme"),
                flux.programme * usParOctet);
        relever(kCpuParOctet, (flux.programme + flux.serveur) * usParOctet);

        QByteArray bloc(4096, Qt::Uninitialized);
        for (int i = 0; i < bloc.size(); ++i)
            bloc[i] = char(i * 7);
        qint64 envoyes = 0;
        const Cpu deluge = cpuPendant(pid, dureeDeluge, [&](QElapsedTimer&) {
            pty.ecrire(bloc);
            envoyes += bloc.size();
            return p.delugeMax == 0 || envoyes < p.delugeMax;
        });
        const double mio = envoyes / 1048576.0;
        relever(QStringLiteral("déluge : Mio/s lus"), mio / deluge.secondes);
        relever(QStringLiteral("déluge : ms de CPU du programme par Mio"),
                deluge.programme * 10 * deluge.secondes / std::max(mio, 1e-9));
        relever(QStringLiteral("déluge : ms de CPU du serveur X par Mio"),
                deluge.serveur * 10 * deluge.secondes / std::max(mio, 1e-9));
        QThread::msleep(300);
        relever(QStringLiteral("mémoire de crête, après le déluge (Mio)"), memoireCreteMio(pid));

        const bool tient = tientLePort(pid, pty.chemin());
        arreterProcessus(processus);
        if (!tient) {
            ++lache[p.nom];
            return;
        }
        if (p.verifier)
            if (const auto pourquoi = p.verifier()) {
                ecartes[p.nom] << *pourquoi;
                return;
            }
        if (refuse)
            ++refuses[p.nom];
        for (const auto& [mesure, valeur] : std::as_const(releves)) {
            noter(mesure, p.nom, valeur);
            if (mesure == kLatence && !ordre.contains(kLatence99))
                ordre << kLatence99;
        }
        toutesLatences[p.nom] << latences;
    }

    QString memoireApresRepos() const
    {
        return QStringLiteral("mémoire après %1 s de repos (Mio)")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(repos).count());
    }

    // From a click on "Ouverture" to the last step of the opening, as the server paints
    // panel 1: the intervals between painted frames.
    void mesurerCadence(const QString& volet, bool charge)
    {
        QProcess hog;
        if (charge) {
            hog.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            hog.setStandardOutputFile(QProcess::nullDevice());
            hog.start(QStringLiteral("stress-ng"),
                      {QStringLiteral("--cpu"), QString::number(QThread::idealThreadCount()),
                       QStringLiteral("--quiet")});
            if (!hog.waitForStarted())
                return;
            QThread::msleep(300);
        }
        Pty pty;
        QProcess processus;
        observateur.ecouter(true);
        observateur.oublier();
        lancer(processus, volet, pty.chemin());
        const auto fenetre = observateur.attendreFenetre(QDeadlineTimer(20000));
        if (fenetre && observateur.attendrePremierDessin(*fenetre, QDeadlineTimer(20000))) {
            QThread::msleep(700);
            const FicheControle& volet1 = ficheControle(Nom::Volet, 0);
            const FicheControle& ouverture = ficheControle(Nom::UpDown, 0);
            const auto px = [](int twips) { return twips / 15; };
            const int haut = hautClient(*fenetre, kRepereVolet).value_or(0);
            const QRect panneau(fenetre->zone.x() + px(volet1.left),
                                fenetre->zone.y() + haut + px(volet1.top), px(volet1.width),
                                px(volet1.height));
            observateur.oublier();
            observateur.cliquer(
                QPoint(fenetre->zone.x() + px(ouverture.left + ouverture.width / 2),
                       fenetre->zone.y() + haut + px(ouverture.top + ouverture.height / 2)));
            const auto dessins = observateur.dommagesPendant(panneau, QDeadlineTimer(6000));
            // Rectangles of one frame arrive together: a frame is a burst.
            QList<qint64> images;
            for (const auto& d : dessins)
                if (images.isEmpty() || d.instantNs - images.last() > 5'000'000)
                    images << d.instantNs;
            QList<double> intervalles;
            for (qsizetype i = 1; i < images.size(); ++i)
                intervalles << (images[i] - images[i - 1]) / 1e6;
            const QString suffixe = charge ? QStringLiteral(", sous charge CPU") : QString();
            noter(QStringLiteral("pas peints de l'ouverture%1 (attendu 90)").arg(suffixe),
                  QStringLiteral("volet"), double(images.size()));
            noter(QStringLiteral("intervalle entre pas peints, moyenne%1 (ms)").arg(suffixe),
                  QStringLiteral("volet"),
                  intervalles.isEmpty()
                      ? 0
                      : std::accumulate(intervalles.begin(), intervalles.end(), 0.0) /
                            double(intervalles.size()));
            noter(QStringLiteral("intervalle entre pas peints, 99e centile%1 (ms)").arg(suffixe),
                  QStringLiteral("volet"), centile(intervalles, 0.99));
            noter(QStringLiteral("intervalle entre pas peints, maximum%1 (ms)").arg(suffixe),
                  QStringLiteral("volet"), centile(intervalles, 1.0));
        }
        arreterProcessus(processus);
        if (charge)
            arreterProcessus(hog);
    }

    // The device vanishes and does not come back: what volet spends waiting for it, in a
    // quiet folder and in one where other files come and go all the time.
    void mesurerAttenteRetour(const QString& volet)
    {
        QTemporaryDir dossier;
        const QString lien = dossier.filePath(QStringLiteral("com1"));
        auto pty = std::make_unique<Pty>();
        QFile::link(pty->chemin(), lien);
        QProcess processus;
        processus.setStandardErrorFile(QProcess::nullDevice());
        observateur.ecouter(false); // only the window's coming up is needed
        observateur.oublier();
        lancer(processus, volet, lien);
        if (!observateur.attendreFenetre(QDeadlineTimer(20000))) {
            arreterProcessus(processus);
            return;
        }
        QThread::msleep(700);
        pty.reset();
        QFile::remove(lien);
        QThread::msleep(3000); // the loss is seen, the retries are over
        const qint64 pid = processus.processId();
        const QString nom = QStringLiteral("volet");
        qint64 avant = reveils(pid);
        const Cpu calme = cpuPendant(pid, duree, [](QElapsedTimer&) {
            QThread::msleep(100);
            return true;
        });
        noter(QStringLiteral("port disparu, dossier calme : CPU (% d'un cœur)"), nom,
              calme.programme);
        noter(QStringLiteral("port disparu, dossier calme : réveils par seconde"), nom,
              double(reveils(pid) - avant) / calme.secondes);
        // Fifty changes a second beside the link that is awaited.
        int n = 0;
        avant = reveils(pid);
        const Cpu agite = cpuPendant(pid, duree, [&](QElapsedTimer&) {
            const QString autre = dossier.filePath(QStringLiteral("autre%1").arg(n++ % 8));
            QFile f(autre);
            if (f.open(QIODevice::WriteOnly))
                f.close();
            QThread::msleep(10);
            QFile::remove(autre);
            QThread::msleep(10);
            return true;
        });
        noter(QStringLiteral("port disparu, dossier agité : CPU (% d'un cœur)"), nom,
              agite.programme);
        noter(QStringLiteral("port disparu, dossier agité : réveils par seconde"), nom,
              double(reveils(pid) - avant) / agite.secondes);
        arreterProcessus(processus);
    }

    // volet beside a help file at the cap, help window open: its peak memory.
    void mesurerAideAuPlafond(const QString& volet)
    {
        QTemporaryDir dossier;
        const QString copie = dossier.filePath(QStringLiteral("volet"));
        QFile::copy(volet, copie);
        QFile aide(dossier.filePath(QStringLiteral("voletAide.TXT")));
        if (!aide.open(QIODevice::WriteOnly))
            return;
        const QByteArray ligne("Une ligne du fichier d'aide, d'une longueur ordinaire.\r\n");
        aide.write(ligne.repeated(int(kTailleMaxAide / ligne.size())));
        aide.close();
        Pty pty;
        QProcess processus;
        observateur.ecouter(false);
        lancer(processus, copie, pty.chemin());
        const qulonglong id = x.attendreFenetre(kTitreVolet);
        if (!id) {
            arreterProcessus(processus);
            return;
        }
        QThread::msleep(500);
        const double avant = memoireCreteMio(processus.processId());
        x.activer(id);
        x.touches({QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down"),
                   QStringLiteral("Return")});
        if (x.attendreFenetre(QStringLiteral("Aide pour le programme de gestion de volets"))) {
            QThread::msleep(500);
            noter(QStringLiteral("aide de 4 Mio : mémoire de crête de plus (Mio)"),
                  QStringLiteral("volet"), memoireCreteMio(processus.processId()) - avant);
        }
        arreterProcessus(processus);
    }

    // The far end takes nothing: how long closing the port takes (the serial layer as the
    // program has it; no window is needed for that).
    void mesurerFermetureBloquee()
    {
        Pty pty;
        PortTermios bloque(environnementVers(pty.chemin()));
        if (!initialiserPort(bloque, 1, QStringLiteral("300")))
            return;
        bool refuse = false;
        QObject::connect(&bloque, &PortSerie::emissionRefusee, [&] { refuse = true; });
        for (int i = 0; i < 100000 && !refuse; ++i) {
            bloque.output(QByteArray("\x0D\x46\x31\x0A"));
            QCoreApplication::processEvents();
        }
        QElapsedTimer horloge;
        horloge.start();
        const auto fermeture = bloque.setPortOpen(false);
        if (!fermeture && fermeture.erreur().cause != Cause::NonEnvoyes)
            std::fprintf(stderr, "fermeture : %s\n", qPrintable(texteEchec(fermeture.erreur())));
        noter(QStringLiteral("fermeture sur une ligne qui ne prend rien (ms)"),
              QStringLiteral("volet"), double(horloge.nsecsElapsed()) / 1e6);
    }
};

} // namespace

// The shortest time from exec to exit of volet printing its version: Qt's libraries loaded
// and nothing drawn. No Qt program can draw sooner.
double chargementQtMs(const QString& volet)
{
    double plusCourt = 0;
    for (int i = 0; i < 5; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const qint64 depart = ObservateurX::maintenantNs();
        p.start(volet, {QStringLiteral("--version")});
        if (!p.waitForFinished(10000))
            continue;
        const double ms = double(ObservateurX::maintenantNs() - depart) / 1e6;
        if (plusCourt == 0 || ms < plusCourt)
            plusCourt = ms;
    }
    return plusCourt;
}

QString chargeMachine()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2)
                                       : QStringLiteral("?");
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    // Fifteen rounds, enough to tell apart ratios some 15 % off one another: five gave 0.99
    // and 1.19 for the same tree. About an hour and a half with the serial terminals.
    const int tours = args.size() > 1 ? std::max(1, args[1].toInt()) : 15;
    const auto duree =
        std::chrono::milliseconds(args.size() > 2 ? std::max(1, args[2].toInt()) * 1000 : 20000);
    // A flood's figures are of megabytes, not of a few wake-ups: a quarter of that is enough.
    const auto dureeDeluge = std::max(duree / 4, std::chrono::milliseconds(1000));
    // Memory once the program has settled, port open and nothing received.
    const auto repos =
        std::chrono::milliseconds(args.size() > 3 ? std::max(1, args[3].toInt()) * 1000 : 30000);
    const QString dossier = QCoreApplication::applicationDirPath();
    const QString volet =
        qEnvironmentVariable("VOLET_EXE", dossier + QStringLiteral("/../src/volet"));

    // A session bus first, for every program alike: the first one to ask for it would
    // otherwise pay for starting one.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    QString adresseBus;
    if (bus.waitForStarted() && bus.waitForReadyRead(5000))
        adresseBus = QString::fromLocal8Bit(bus.readLine()).trimmed();

    ServeurX x;
    if (!x.pret()) {
        std::fprintf(stderr, "%s\n", qPrintable(x.erreur()));
        return 1;
    }
    ObservateurX observateur(x.affichage());
    if (!observateur.pret()) {
        std::fprintf(stderr, "%s\n", qPrintable(observateur.erreur()));
        return 1;
    }
    QProcessEnvironment env = x.environnement();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QT_XCB_NO_MITSHM"));
    if (!adresseBus.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), adresseBus);

    // volet sends its drawings to the X server without shared memory; the floor is measured
    // with the same transport, and once more with Qt's default.
    const QString plancher = dossier + QStringLiteral("/plancher");
    const QString quatreOctets =
        QStringLiteral("les quatre derniers octets reçus, en hexadécimal, dans « RS232 IN », "
                       "redessiné au plus une fois par image");
    // volet once more with its journal of the line: what writing every byte to a file adds.
    // The flood stops well before the journal's size limit, so that it is journaled whole.
    QTemporaryDir dossierJournal;
    const QString journal = dossierJournal.filePath(QStringLiteral("ligne.txt"));
    QList<Programme> programmes{
        {.nom = QStringLiteral("volet"),
         .executable = volet,
         .montre = quatreOctets,
         .repere = kRepereVolet,
         .compare = true,
         .foule = true},
        {.nom = QStringLiteral("volet + journal"),
         .executable = volet,
         .environnement = {QStringLiteral("VOLET_JOURNAL=") + journal},
         .preparer = [journal](const QString&) { QFile::remove(journal); },
         .verifier = [journal]() -> std::optional<QString> {
             QFile f(journal);
             if (!f.open(QIODevice::ReadOnly) || !f.read(1 << 16).contains("← "))
                 return QStringLiteral("le journal ne contient aucun octet reçu");
             if (f.size() >= Journal::kTailleMax - (1 << 16))
                 return QStringLiteral("le journal a atteint sa taille limite");
             return std::nullopt;
         },
         .repos = false,
         .delugeMax = kDelugeJournal,
         .montre = quatreOctets +
                   QStringLiteral(" ; et chaque octet reçu, daté, dans le fichier du journal"),
         .repere = kRepereVolet},
        {.nom = QStringLiteral("plancher"),
         .executable = plancher,
         .environnement = {QStringLiteral("QT_XCB_NO_MITSHM=1")},
         .montre = QStringLiteral("les quatre derniers octets reçus, en hexadécimal, dans une "
                                  "étiquette redessinée à chaque lecture ; même transport vers "
                                  "le serveur X que volet (sans MIT-SHM)"),
         .repere = kReperePlancher,
         .foule = true},
        {.nom = QStringLiteral("plancher + menus"),
         .executable = plancher,
         .arguments = {QStringLiteral("--menus")},
         .environnement = {QStringLiteral("QT_XCB_NO_MITSHM=1")},
         .montre = QStringLiteral("comme le plancher, l'étiquette dans une fenêtre principale "
                                  "avec la barre de menus de volet et une barre d'état"),
         .repere = kReperePlancher,
         .foule = true},
        {.nom = QStringLiteral("plancher (MIT-SHM)"),
         .executable = plancher,
         .repos = false,
         .montre = QStringLiteral("le plancher avec le transport de Qt par défaut (MIT-SHM)"),
         .repere = kReperePlancher},
    };
    // Builds of volet to compare with it, as NAME=EXECUTABLE;…: a run of volet, the floor,
    // the serial terminals and them alone, in the same rounds, to judge a change by what it
    // buys.
    const QStringList variantes =
        qEnvironmentVariable("VOLET_VARIANTES").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!variantes.isEmpty()) {
        programmes.removeIf([](const Programme& p) {
            return p.nom != QLatin1String("volet") && p.nom != QLatin1String("plancher");
        });
        for (const QString& v : variantes)
            programmes.append({.nom = v.section(QLatin1Char('='), 0, 0),
                               .executable = v.section(QLatin1Char('='), 1),
                               .montre = quatreOctets,
                               .repere = kRepereVolet,
                               .compare = true,
                               .foule = true});
    }
    const QString modem = dossier + QStringLiteral("/libmodem-pty.so");
    // The serial terminals read their settings from a home of their own.
    QTemporaryDir maison;
    const QString config = maison.filePath(QStringLiteral(".config"));
    const QStringList chezEux{QStringLiteral("LD_PRELOAD=") + modem,
                              QStringLiteral("HOME=") + maison.path(),
                              QStringLiteral("XDG_CONFIG_HOME=") + config};
    const QString defilement =
        QStringLiteral("chaque octet reçu, en vidage hexadécimal qui défile");
    if (const QString cutecom = QStandardPaths::findExecutable(QStringLiteral("cutecom"));
        !cutecom.isEmpty() && QDir().mkpath(config + QStringLiteral("/CuteCom"))) {
        // Its port comes only from its saved session: the device, 300 8N1, no flow control.
        // Alt+X shows what comes in as hex, Alt+O opens the port.
        const QString session = config + QStringLiteral("/CuteCom/CuteCom5.conf");
        programmes.append({.nom = QStringLiteral("CuteCom"),
                           .executable = cutecom,
                           .environnement = chezEux,
                           .touches = {QStringLiteral("alt+x"), QStringLiteral("alt+o")},
                           .preparer =
                               [session](const QString& peripherique) {
                                   QFile f(session);
                                   if (f.open(QIODevice::WriteOnly))
                                       f.write("[sessions]\n1\\BaudRate=300\n1\\DataBits=8\n"
                                               "1\\Device=" +
                                               peripherique.toLocal8Bit() +
                                               "\n1\\FlowControl=0\n1\\OpenMode=3\n"
                                               "1\\Parity=0\n1\\StopBits=1\n"
                                               "1\\autoReconnect=false\n"
                                               "1\\name=Default\nsize=1\n");
                               },
                           .montre = defilement,
                           .pair = true});
    }
    // GTKTerm asks about its configuration on its first run: it finds one. Alt+V then H shows
    // what comes in as hex.
    if (const QString gtkterm = QStandardPaths::findExecutable(QStringLiteral("gtkterm"));
        !gtkterm.isEmpty() && QDir().mkpath(config)) {
        QFile rc(config + QStringLiteral("/.gtktermrc"));
        if (rc.open(QIODevice::WriteOnly))
            rc.write("[default]\nport\t= /dev/ttyS0\nspeed\t= 300\nbits\t= 8\nstopbits\t= 1\n"
                     "parity\t= none\nflow\t= none\n");
        rc.close();
        programmes.append({.nom = QStringLiteral("GTKTerm"),
                           .executable = gtkterm,
                           .arguments = {QStringLiteral("--port"), QStringLiteral("%1"),
                                         QStringLiteral("--speed"), QStringLiteral("300")},
                           .environnement = chezEux,
                           .qt = false,
                           .touches = {QStringLiteral("alt+v"), QStringLiteral("h")},
                           .montre = defilement,
                           .pair = true});
    }

    Banc banc{x, observateur, env, duree, dureeDeluge, repos, chargementQtMs(volet)};
    const QString chargeAvant = chargeMachine();
    for (const Programme& p : programmes)
        banc.echauffer(p);
    // Each round in its own order, drawn from a fixed seed so that a run can be played
    // again: a program started right after GTKTerm paid for what that left behind, and a
    // turning order kept every program behind the same one.
    std::mt19937 hasard(20261225);
    std::vector<qsizetype> ordre(std::size_t(programmes.size()));
    std::iota(ordre.begin(), ordre.end(), 0);
    for (int tour = 0; tour < tours; ++tour) {
        std::fprintf(stderr, "tour %d sur %d\n", tour + 1, tours);
        banc.tour = tour;
        std::shuffle(ordre.begin(), ordre.end(), hasard);
        for (const qsizetype i : ordre)
            banc.mesurer(programmes[i]);
        {
            // volet and its floors, on a machine with kFoule more processes, in this round's
            // order; made and ended here, so that no other figure has them.
            const Foule foule(kFoule);
            if (int(foule.pids.size()) < kFoule)
                std::fprintf(stderr, "%zu processus de plus seulement\n", foule.pids.size());
            for (const qsizetype i : ordre)
                if (programmes[i].foule)
                    banc.mesurerDansLaFoule(programmes[i]);
        }
        if (variantes.isEmpty()) {
            banc.mesurerCadence(volet, false);
            banc.mesurerCadence(volet, true);
        }
    }
    banc.tour = -1;
    if (variantes.isEmpty()) {
        banc.mesurerAttenteRetour(volet);
        banc.mesurerAideAuPlafond(volet);
        banc.mesurerFermetureBloquee();
    }
    bus.terminate();
    bus.waitForFinished(2000);

    for (const auto& [nom, latences] : banc.toutesLatences)
        if (!latences.isEmpty())
            banc.noter(kLatence99, nom, centile(latences, 0.99));

    std::printf("Mesures du %s sur %s (%d cœurs), %d tours, %lld s par chiffre de CPU à "
                "30 octets/s, %lld s de repos (%lld s pour le déluge, arrêté à %lld Mio avec le "
                "journal).\n"
                "Charge de la machine (loadavg) : %s au début, %s à la fin.\n"
                "Plus court chargement de Qt (volet --version) : %.1f ms.\n"
                "Médiane (minimum – maximum) sur les tours ; un rapport « par tour » est la "
                "médiane (1er quartile – 3e quartile) des rapports de chaque tour.\n\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                qPrintable(QSysInfo::prettyProductName()), QThread::idealThreadCount(), tours,
                static_cast<long long>(duree.count() / 1000),
                static_cast<long long>(repos.count() / 1000),
                static_cast<long long>(dureeDeluge.count() / 1000),
                static_cast<long long>(kDelugeJournal >> 20), qPrintable(chargeAvant),
                qPrintable(chargeMachine()), banc.chargementQtMs);
    std::printf("Le premier dessin est le premier dommage dans la fenêtre une fois visible. "
                "Vérifié une fois par programme, arrêté (SIGSTOP) dès sa fenêtre visible :\n");
    for (const QString& v : std::as_const(banc.verifications))
        std::printf("- %s.\n", qPrintable(v));
    std::printf("\n");
    // A program that never held its port has no column.
    QList<Programme> mesures;
    for (const Programme& p : programmes)
        if (std::any_of(banc.resultats.begin(), banc.resultats.end(),
                        [&](const auto& m) { return m.second.count(p.nom) > 0; }))
            mesures << p;
    const QString nomPlancher = QStringLiteral("plancher");
    QList<Programme> compares;
    for (const Programme& p : mesures)
        if (p.compare)
            compares << p;
    const auto decimalesDe = [](const QString& mesure) {
        return mesure.startsWith(QLatin1String("CPU")) || mesure.contains(QLatin1String(": CPU"))
                   ? 3
                   : 1;
    };
    const auto quartilesTexte = [](const Quartiles& q, int decimales, bool signe) {
        const auto n = [&](double v) {
            return (signe && v >= 0 ? QStringLiteral("+") : QString()) +
                   QString::number(v, 'f', decimales);
        };
        return QStringLiteral("%1 (%2 – %3)").arg(n(q.mediane), n(q.q1), n(q.q3));
    };
    QString entete = QStringLiteral("| mesure |");
    QString regle = QStringLiteral("|---|");
    for (const Programme& p : mesures) {
        entete += QLatin1Char(' ') + p.nom + QStringLiteral(" |");
        regle += QStringLiteral("---|");
    }
    for (const Programme& c : compares) {
        entete += QStringLiteral(" %1 / plancher | %1 / plancher, par tour |").arg(c.nom);
        regle += QStringLiteral("---|---|");
    }
    std::printf("%s\n%s\n", qPrintable(entete), qPrintable(regle));
    for (const QString& mesure : banc.ordre) {
        const auto& parProgramme = banc.resultats[mesure];
        QString ligne = QStringLiteral("| ") + mesure + QStringLiteral(" |");
        const int decimales = decimalesDe(mesure);
        for (const Programme& p : mesures) {
            const auto it = parProgramme.find(p.nom);
            ligne +=
                QLatin1Char(' ') +
                (it == parProgramme.end() ? QStringLiteral("—") : it->second.texte(decimales)) +
                QStringLiteral(" |");
        }
        const auto f = parProgramme.find(nomPlancher);
        for (const Programme& c : compares) {
            const auto v = parProgramme.find(c.nom);
            const double auPlancher =
                f != parProgramme.end() ? f->second.medianeImprimee(decimales) : 0.0;
            const bool rapport = v != parProgramme.end() && auPlancher > 0;
            const QList<double> parTour =
                rapport ? apparies(v->second, f->second, false) : QList<double>();
            ligne += QLatin1Char(' ') +
                     (rapport ? QString::number(v->second.medianeImprimee(decimales) / auPlancher,
                                                'f', 2)
                              : QStringLiteral("—")) +
                     QStringLiteral(" | ") +
                     (parTour.isEmpty() ? QStringLiteral("—")
                                        : quartilesTexte(quartiles(parTour), 2, false)) +
                     QStringLiteral(" |");
        }
        std::printf("%s\n", qPrintable(ligne));
    }
    std::printf("\nLa fenêtre montrée ne se compare qu'avec prudence : le plancher montre la "
                "sienne avant de charger ses polices, volet après avoir construit ses "
                "contrôles.\n");

    // The goals, judged on the ratios round by round: met when the third quartile is within
    // the goal, missed when the first one is beyond it, and said to straddle it otherwise.
    // Without a limit, the ratio alone is said.
    struct Objectif {
        QString mesure;
        QString reference; // a program, or empty for the best serial terminal
        std::optional<double> limite;
        bool ecart = false; // a difference in the measure's unit, not a ratio
    };
    const QString avecMenus = QStringLiteral("plancher + menus");
    const QList<Objectif> objectifs{
        {kPremierDessin, nomPlancher, 1.10},
        {kPremierDessin, avecMenus, std::nullopt},
        {kPremierDessin, QString(), 0.6},
        {kPremierDessinFoule, nomPlancher, 2.0},
        {kPremierDessinFoule, avecMenus, std::nullopt},
        {kMemoireDemarrage, nomPlancher, std::nullopt, true},
        {kMemoireDemarrage, avecMenus, std::nullopt, true},
        {banc.memoireApresRepos(), nomPlancher, std::nullopt, true},
        {banc.memoireApresRepos(), avecMenus, std::nullopt, true},
        {kCpuParOctet, nomPlancher, 0.9},
        {kCpuParOctet, QString(), 0.6},
    };
    std::printf("\nObjectifs, par tour (médiane, 1er quartile – 3e quartile) :\n");
    for (const Objectif& o : objectifs) {
        const auto& parProgramme = banc.resultats[o.mesure];
        // The best terminal on that measure: the lowest median.
        QString reference = o.reference;
        for (const Programme& p : mesures)
            if (o.reference.isEmpty() && p.pair && parProgramme.count(p.nom) &&
                (reference.isEmpty() || mediane(parProgramme.at(p.nom).valeurs()) <
                                            mediane(parProgramme.at(reference).valeurs())))
                reference = p.nom;
        const auto r = parProgramme.find(reference);
        const QString qui = o.reference.isEmpty()
                                ? QStringLiteral("le meilleur terminal (%1)").arg(reference)
                                : reference;
        const QString but = !o.limite ? (o.ecart ? QStringLiteral("− %1").arg(qui)
                                                 : QStringLiteral("/ %1").arg(qui))
                            : o.ecart ? QStringLiteral("≤ %1 + %2").arg(qui).arg(*o.limite)
                                      : QStringLiteral("≤ %1 × %2").arg(*o.limite).arg(qui);
        for (const Programme& c : compares) {
            const auto v = parProgramme.find(c.nom);
            const QList<double> parTour = v != parProgramme.end() && r != parProgramme.end()
                                              ? apparies(v->second, r->second, o.ecart)
                                              : QList<double>();
            if (reference.isEmpty() || parTour.isEmpty()) {
                std::printf("- %s, %s %s : pas de chiffres.\n", qPrintable(c.nom),
                            qPrintable(o.mesure), qPrintable(but));
                continue;
            }
            const Quartiles q = quartiles(parTour);
            const QString verdict = !o.limite           ? QString()
                                    : q.q3 <= *o.limite ? QStringLiteral(", tenu")
                                    : q.q1 > *o.limite
                                        ? QStringLiteral(", manqué")
                                        : QStringLiteral(", à cheval sur l'objectif");
            std::printf("- %s, %s %s : %s%s.\n", qPrintable(c.nom), qPrintable(o.mesure),
                        qPrintable(but), qPrintable(quartilesTexte(q, 2, o.ecart)),
                        qPrintable(verdict));
        }
    }
    std::printf("\nCe que chaque programme montre des octets reçus :\n");
    for (const Programme& p : mesures)
        std::printf("- %s : %s.\n", qPrintable(p.nom), qPrintable(p.montre));
    std::printf("\n");
    for (const Programme& p : programmes)
        if (std::none_of(mesures.begin(), mesures.end(),
                         [&](const Programme& m) { return m.nom == p.nom; }))
            std::printf("%s n'a tenu son port à aucun tour : pas de colonne.\n", qPrintable(p.nom));
    for (const auto& [nom, n] : banc.lache)
        std::printf("%s a lâché le pseudo-terminal à %d tour(s) sur %d : ces tours ne comptent "
                    "pas pour lui.\n",
                    qPrintable(nom), n, tours);
    for (const auto& [nom, n] : banc.refuses)
        std::printf("%s : %d démarrage(s) refusé(s), plus courts que le chargement de Qt.\n",
                    qPrintable(nom), n);
    for (const auto& [nom, raisons] : banc.ecartes)
        std::printf("%s : %lld tour(s) écarté(s) (%s).\n", qPrintable(nom),
                    static_cast<long long>(raisons.size()), qPrintable(raisons.join(", ")));
    return 0;
}
