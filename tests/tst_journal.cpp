// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Attente.h"
#include "CommeNobody.h"
#include "Etapes.h"
#include "OutilsFenetres.h"
#include "PortTemoin.h"
#include "Processus.h"
#include "Pty.h"
#include "app/Feuille1.h"
#include "common/Version.h"
#include "journal/EcrivainJournal.h"
#include "journal/Journal.h"
#include "serial/PortTermios.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace volet;

namespace {

// The journal goes through a writer thread and a file: a longer wait than the shared one.
constexpr int kAttenteMs = 20000;

const QString kDate = QStringLiteral("2026-12-24 09:15:02.347");

// Why the journal is not kept, empty when it is: a failing comparison shows the sentence.
QString refusDe(const Resultat<void>& ouvert) { return ouvert ? QString() : ouvert.erreur(); }

QStringList lignesDe(const QString& chemin)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lignes = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (lignes.last().isEmpty())
        lignes.removeLast();
    return lignes;
}

// The lines without their time stamps, once each stamp is checked for its form and the
// stamps for their order.
QStringList sansDates(const QStringList& lignes)
{
    static const QRegularExpression kForme(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList textes;
    QString precedente;
    for (const QString& l : lignes) {
        if (!kForme.match(l).hasMatch()) {
            textes << QStringLiteral("sans date : ") + l;
            continue;
        }
        const QString date = l.left(kDate.size());
        if (date < precedente)
            textes << QStringLiteral("date qui recule : ") + l;
        precedente = date;
        textes << l.mid(kDate.size() + 1);
    }
    return textes;
}

// The bytes of the "←" lines, in order.
QByteArray octetsRecus(const QStringList& textes)
{
    QByteArray octets;
    for (const QString& t : textes)
        if (t.startsWith(QStringLiteral("← ")))
            octets += QByteArray::fromHex(t.mid(2).toLatin1());
    return octets;
}

QString ligneEtat(const QString& peripherique, const QString& etat)
{
    return QStringLiteral("COM1 : %1 — %2, 300 Bd 8N1").arg(etat, peripherique);
}

QString ligneOuverture()
{
    return QStringLiteral("journal ouvert par volet ") + QLatin1String(kVersion);
}

// The window on a real pseudo-terminal, its journal in a folder of the test's, loaded.
struct FenetreJournal {
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    Pty pty;
    PortTermios port{environnementVers(pty.chemin())};
    Feuille1 feuille{port, {}, QStringLiteral("/opt/volet/volet")};
    FenetreJournal()
    {
        feuille.ouvrirJournal(chemin);
        charger(feuille);
    }
};

// The program started with `com1` as COM1 and `journal` as its journal; `commeNobody`:
// through setpriv, as a user who owns nothing here.
struct Programme {
    std::optional<CommeNobody> m_nobody;
    QProcess processus;
    QString erreurs;
    Programme(const QString& com1, const QString& journal, bool commeNobody = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VOLET_COM1"), com1);
        env.insert(QStringLiteral("VOLET_JOURNAL"), journal);
        const QString exe = qEnvironmentVariable("VOLET_EXE");
        if (commeNobody) {
            m_nobody.emplace();
            m_nobody->demarrer(processus, env, exe);
        } else {
            processus.setProcessEnvironment(env);
            processus.start(exe, {});
        }
    }
    ~Programme() { arreterProcessus(processus); }
    bool erreurContient(const QString& attendu)
    {
        return attendre(
            [&] {
                erreurs += QString::fromLocal8Bit(processus.readAllStandardError());
                return erreurs.contains(attendu);
            },
            kAttenteMs);
    }
    // Ends through its way out, as on SIGTERM: true when it did so with status 0.
    bool arreter()
    {
        ::kill(pid_t(processus.processId()), SIGTERM);
        return processus.waitForFinished(10000) && processus.exitStatus() == QProcess::NormalExit &&
               processus.exitCode() == 0;
    }
};

} // namespace

class TestJournal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lignesOctets_data();
    void lignesOctets();
    void lignesTexte_data();
    void lignesTexte();
    void entrees_data();
    void entrees();
    void clicEtReponse();
    void ligneQuiNePrendRien();
    void deluge();
    void cheminsRefuses_data();
    void cheminsRefuses();
    void tailleLimite();
    void placeDeLaDerniereLigne();
    void disquePlein();
    void fichierDejaEcrit_data();
    void fichierDejaEcrit();
    void fichierSupprime();
    void arretEnEcriture_data();
    void arretEnEcriture();
    void disqueQuiNeSuitPas();
    void fermetureSurUnFichierTenu();
    void modeDEmploi();
};

void TestJournal::initTestCase()
{
    // The writer on a pipe whose reader goes away gets EPIPE, not the end of the test.
    std::signal(SIGPIPE, SIG_IGN);
    // The small file systems that root's tests mount are this process's alone: killed, it
    // leaves none mounted in the machine's /tmp.
    if (::geteuid() == 0) {
        QCOMPARE(::unshare(CLONE_NEWNS), 0);
        QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    }
}

void TestJournal::lignesOctets_data()
{
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QString>("marque");
    QTest::addColumn<QString>("suite");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("une trame et son sens")
        << QByteArray("\x0D\x4F\x31\x0A") << "→"
        << "volet 1 : ouverture" << kDate + " → 0D 4F 31 0A  volet 1 : ouverture\n";
    QTest::newRow("seize octets tiennent sur une ligne")
        << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f") << "←"
        << "" << kDate + " ← 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    QTest::newRow("dix-sept : une ligne de plus, même date, sens à la fin")
        << QByteArray::fromHex("ff0102030405060708090a0b0c0d0e0f80") << "✗"
        << "pourquoi"
        << kDate + " ✗ FF 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n" + kDate +
               " ✗ 80  pourquoi\n";
}

void TestJournal::lignesOctets()
{
    QFETCH(QByteArray, octets);
    QFETCH(QString, marque);
    QFETCH(QString, suite);
    QFETCH(QString, attendu);
    const QByteArray lignes =
        volet::lignesOctets(kDate.toLatin1(), marque.toUtf8().constData(), octets, suite);
    QCOMPARE(QString::fromUtf8(lignes), attendu);
}

void TestJournal::lignesTexte_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");
    const QString mot70 = QString(70, QLatin1Char('a'));
    QTest::newRow("court : une ligne") << "COM1 : ouvert — /dev/pts/3, 300 Bd 8N1"
                                       << kDate + " COM1 : ouvert — /dev/pts/3, 300 Bd 8N1\n";
    QTest::newRow("long : coupé à une espace, chaque morceau daté")
        << mot70 + " bbbbbbbbb cc" << kDate + " " + mot70 + " bbbbbbbbb\n" + kDate + " cc\n";
    QTest::newRow("un mot plus long que la ligne : coupé dedans")
        << QString(84, QLatin1Char('x'))
        << kDate + " " + QString(80, QLatin1Char('x')) + "\n" + kDate + " xxxx\n";
    QTest::newRow("un saut de ligne ne fait pas une fausse entrée")
        << "/tmp/a\n2026-12-24 00:00:00.000 faux"
        << kDate + " /tmp/a 2026-12-24 00:00:00.000 faux\n";
}

void TestJournal::lignesTexte()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(QString::fromUtf8(volet::lignesTexte(kDate.toLatin1(), texte)), attendu);
}

// Steps: "r<hex>" these bytes read together; "t<n>" n bytes read together, whose lines are
// more than the writer holds at once, so that the writer refuses them. The journal's lines
// after its first, without their dates.
void TestJournal::entrees_data()
{
    QTest::addColumn<QStringList>("etapes");
    QTest::addColumn<QStringList>("attendues");
    QTest::newRow("un octet : une ligne") << QStringList{"r41"} << QStringList{"← 41"};
    QTest::newRow("rien de lu : pas de ligne") << QStringList{"r", "r42"} << QStringList{"← 42"};
    QTest::newRow("une entrée refusée : ses lignes perdues, dites une fois")
        << QStringList{"t1048576", "r41", "r42"}
        << QStringList{"65536 lignes du journal perdues : le fichier ne suivait pas.", "← 41",
                       "← 42"};
}

void TestJournal::entrees()
{
    QFETCH(QStringList, etapes);
    QFETCH(QStringList, attendues);
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    {
        Journal journal;
        QCOMPARE(refusDe(journal.ouvrir(chemin)), QString());
        for (const QString& e : etapes) {
            std::optional<QByteArray> octets;
            bool estNombre = false;
            if (e.startsWith(QLatin1Char('r')))
                octets = octetsEnHexa(QStringView(e).mid(1));
            else if (const qsizetype n = e.mid(1).toLongLong(&estNombre);
                     e.startsWith(QLatin1Char('t')) && estNombre && n > 0)
                octets = QByteArray(n, '\x55');
            QVERIFY2(octets, qPrintable(QStringLiteral("étape inconnue : ") + e));
            journal.reception(*octets);
        }
    } // the writer writes what it holds before it goes
    QCOMPARE(sansDates(lignesDe(chemin)), QStringList{ligneOuverture()} + attendues);
}

// A click, the far end's reply, the close, then a click the closed port cannot send.
void TestJournal::clicEtReponse()
{
    FenetreJournal f;
    QVERIFY(activer(f.feuille));
    f.feuille.ui().UpDown(0)->click();
    QByteArray lu;
    attendre(
        [&] {
            lu += f.pty.lire(4 - lu.size(), 0);
            return lu.size() >= 4;
        },
        kAttenteMs);
    QCOMPARE(lu, QByteArray("\x0D\x4F\x31\x0A"));
    f.pty.ecrire(QByteArray("\x0D\x4F\x31\x0A"));
    QVERIFY(attendre([&] { return lignesDe(f.chemin).size() == 4; }, kAttenteMs));
    f.feuille.Termine();
    f.feuille.ui().UpDown(2)->click();
    const QStringList attendues = {
        ligneOuverture(),
        ligneEtat(f.pty.chemin(), QStringLiteral("ouvert")),
        QStringLiteral("→ 0D 4F 31 0A  volet 1 : ouverture"),
        QStringLiteral("← 0D 4F 31 0A"),
        QStringLiteral("COM1 : %1 — fermé ; octets non envoyés : 0").arg(f.pty.chemin()),
        QStringLiteral("✗ 0D 53 31 0A  volet 1 : arrêt — non envoyée : port fermé"),
    };
    attendre([&] { return lignesDe(f.chemin).size() >= attendues.size(); }, kAttenteMs);
    QCOMPARE(sansDates(lignesDe(f.chemin)), attendues);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(f.chemin).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
}

// The far end reads nothing: the frames the port refuses are journaled as such, and the
// close says how many bytes it dropped.
void TestJournal::ligneQuiNePrendRien()
{
    FenetreJournal f;
    const QString refusee =
        QStringLiteral("✗ 0D 4F 31 0A  volet 1 : ouverture — non envoyée : ligne pleine");
    // Pressed until the port refuses, then a little more: all that it refused is journaled.
    for (int i = 0; i < 100000; ++i) {
        f.feuille.ui().UpDown(0)->click();
        QCoreApplication::processEvents();
        if (i % 100 == 0 && sansDates(lignesDe(f.chemin)).contains(refusee))
            break;
    }
    f.feuille.Termine();
    QVERIFY(f.port.octetsAbandonnes() > 0);
    const QString fermeture = QStringLiteral("COM1 : %1 — fermé ; octets non envoyés : %2")
                                  .arg(f.pty.chemin())
                                  .arg(f.port.octetsAbandonnes());
    QVERIFY(
        attendre([&] { return sansDates(lignesDe(f.chemin)).last() == fermeture; }, kAttenteMs));
    const QStringList textes = sansDates(lignesDe(f.chemin));
    const qsizetype premiere = textes.indexOf(refusee);
    QVERIFY(premiere > 2);
    // Sent until the first refusal, refused from then on.
    QCOMPARE(textes.mid(2, premiere - 2),
             QStringList(premiere - 2, QStringLiteral("→ 0D 4F 31 0A  volet 1 : ouverture")));
    QCOMPARE(textes.mid(premiere, textes.size() - premiere - 1),
             QStringList(textes.size() - premiere - 1, refusee));
}

// Through the real program: every byte of a flood, in order, sixteen to a line at most.
void TestJournal::deluge()
{
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    Pty pty;
    Programme volet(pty.chemin(), chemin);
    const QString ouvert = ligneEtat(pty.chemin(), QStringLiteral("ouvert"));
    QVERIFY(attendre([&] { return sansDates(lignesDe(chemin)).contains(ouvert); }, kAttenteMs));
    QByteArray envoyes(200000, Qt::Uninitialized);
    for (qsizetype i = 0; i < envoyes.size(); ++i)
        envoyes[i] = char((i * 131 + i / 256) & 0xFF);
    pty.ecrire(envoyes);
    QVERIFY(
        attendre([&] { return octetsRecus(sansDates(lignesDe(chemin))).size() >= envoyes.size(); },
                 kAttenteMs));
    QVERIFY(volet.arreter());
    const QStringList textes = sansDates(lignesDe(chemin));
    QCOMPARE(octetsRecus(textes), envoyes);
    for (const QString& t : textes)
        if (t.startsWith(QStringLiteral("← ")))
            QVERIFY2(t.size() <= 2 + 16 * 3 - 1, qPrintable(t));
    QCOMPARE(textes.last(),
             QStringLiteral("COM1 : %1 — fermé ; octets non envoyés : 0").arg(pty.chemin()));
}

void TestJournal::cheminsRefuses_data()
{
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("raison");
    QTest::newRow("un dossier") << "dossier"
                                << "c'est un dossier, pas un fichier ordinaire";
    QTest::newRow("un tube nommé sans lecteur : refusé sans attendre")
        << "tube"
        << "c'est un tube nommé, pas un fichier ordinaire";
    QTest::newRow("un périphérique") << "périphérique"
                                     << "c'est un périphérique, pas un fichier ordinaire";
    QTest::newRow("un dossier qui n'existe pas") << "absent"
                                                 << "son dossier n'existe pas";
    QTest::newRow("un fichier sans droit d'écriture") << "lecture seule"
                                                      << "accès refusé";
    QTest::newRow("une prise (socket)") << "prise"
                                        << "c'est une socket, pas un fichier ordinaire";
    QTest::newRow("un fichier au milieu du chemin")
        << "sous un fichier"
        << "un élément de son chemin n'est pas un dossier";
    QTest::newRow("une boucle de liens") << "boucle"
                                         << "trop de liens symboliques";
    QTest::newRow("un nom trop long") << "long"
                                      << "le chemin est trop long";
    QTest::newRow("un système de fichiers en lecture seule")
        << "système en lecture seule"
        << "le système de fichiers est en lecture seule";
    QTest::newRow("un dossier au nom qui agit sur le terminal et renverse la ligne")
        << "nom piégé"
        << "c'est un dossier, pas un fichier ordinaire";
}

// Each gives one message naming the file and why, and a program that runs on its line.
void TestJournal::cheminsRefuses()
{
    QFETCH(QString, genre);
    QFETCH(QString, raison);
    QTemporaryDir dossier;
    QFile::setPermissions(dossier.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::ExeOther);
    QString chemin = dossier.filePath(QStringLiteral("journal"));
    QString montre; // the path as messages show it, when it is not as it is
    bool commeNobody = false;
    QString monte;
    const auto demonter = qScopeGuard([&monte] {
        if (!monte.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), monte});
    });
    if (genre == QStringLiteral("nom piégé")) {
        chemin = dossier.filePath(QStringLiteral("jour\x1b[2J\u202Enal"));
        montre = dossier.filePath(QStringLiteral("jour\\x1B[2J\\u202Enal"));
        QVERIFY(QDir().mkdir(chemin));
    } else if (genre == QStringLiteral("dossier")) {
        QVERIFY(QDir().mkdir(chemin));
    } else if (genre == QStringLiteral("tube")) {
        QCOMPARE(::mkfifo(QFile::encodeName(chemin).constData(), 0600), 0);
    } else if (genre == QStringLiteral("périphérique")) {
        chemin = QStringLiteral("/dev/null");
    } else if (genre == QStringLiteral("absent")) {
        chemin = dossier.filePath(QStringLiteral("absent/journal"));
    } else if (genre == QStringLiteral("prise")) {
        const int prise = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un adresse{};
        adresse.sun_family = AF_UNIX;
        const QByteArray nom = QFile::encodeName(chemin);
        QVERIFY(prise >= 0 && size_t(nom.size()) < sizeof adresse.sun_path);
        std::memcpy(adresse.sun_path, nom.constData(), size_t(nom.size()));
        QCOMPARE(::bind(prise, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
        ::close(prise); // its name stays
    } else if (genre == QStringLiteral("sous un fichier")) {
        QFile f(chemin);
        QVERIFY(f.open(QIODevice::WriteOnly));
        chemin += QStringLiteral("/journal");
    } else if (genre == QStringLiteral("boucle")) {
        QVERIFY(QFile::link(chemin + QStringLiteral("2"), chemin));
        QVERIFY(QFile::link(chemin, chemin + QStringLiteral("2")));
    } else if (genre == QStringLiteral("système en lecture seule")) {
        if (::geteuid() != 0)
            QSKIP("réservé à root : monter un système de fichiers en lecture seule");
        const QString point = dossier.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkdir(point));
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("ro,size=8k"), QStringLiteral("tmpfs"), point}),
            0);
        monte = point;
        chemin = point + QStringLiteral("/journal");
    } else if (genre == QStringLiteral("long")) {
        chemin = dossier.filePath(QString(300, QLatin1Char('j')));
    } else if (genre == QStringLiteral("lecture seule")) {
        QFile f(chemin);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner));
        commeNobody = ::geteuid() == 0; // root writes anywhere
    } else {
        QFAIL(qPrintable(QStringLiteral("genre inconnu : ") + genre));
    }
    Pty pty;
    if (commeNobody)
        QCOMPARE(::chmod(QFile::encodeName(pty.chemin()).constData(), 0666), 0);
    Programme volet(pty.chemin(), chemin, commeNobody);
    const QString message = QStringLiteral("volet : le journal « %1 » n'est pas tenu : %2. Le "
                                           "programme continue sans journal.\n")
                                .arg(montre.isEmpty() ? chemin : montre, raison);
    QVERIFY2(volet.erreurContient(message), qPrintable(volet.erreurs));
    QVERIFY2(
        attendre([&] { return tientLePort(volet.processus.processId(), pty.chemin()); },
                 kAttenteMs),
        qPrintable(volet.erreurs + QString::fromLocal8Bit(volet.processus.readAllStandardError())));
    QVERIFY(volet.processus.state() == QProcess::Running);
    QVERIFY(volet.arreter());
    QCOMPARE(volet.erreurs.count(QStringLiteral("le journal")), 1);
    if (genre == QStringLiteral("absent"))
        QVERIFY(!QFileInfo::exists(chemin));
}

// A small limit, set here: the file stops short of it, on a line that says so, and a file
// already at its limit is not taken again.
void TestJournal::tailleLimite()
{
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    constexpr qint64 kLimite = 2000;
    {
        Journal journal;
        QCOMPARE(refusDe(journal.ouvrir(chemin, kLimite)), QString());
        for (int i = 0; i < 100; ++i)
            journal.reception(QByteArray(16, char(i)));
    }
    QVERIFY(QFileInfo(chemin).size() <= kLimite);
    const QStringList textes = sansDates(lignesDe(chemin));
    QVERIFY(textes.size() > 10);
    QCOMPARE(textes.last(), QStringLiteral("journal arrêté à sa taille limite de 2000 octets."));
    QCOMPARE(textes.first(), ligneOuverture());
    for (int i = 1; i + 1 < textes.size(); ++i)
        QCOMPARE(textes[i],
                 QStringLiteral("← ") +
                     QString::fromLatin1(QByteArray(16, char(i - 1)).toHex(' ')).toUpper());

    Journal encore;
    QCOMPARE(refusDe(encore.ouvrir(chemin, kLimite)),
             QStringLiteral("le journal « %1 » n'est pas tenu : il a déjà atteint sa taille "
                            "limite de 2000 octets. Le programme continue sans journal.")
                 .arg(chemin));
    // A limit of whole mebibytes, as the program's own, is said in them.
    QVERIFY(QFile::resize(chemin, 1024 * 1024));
    QCOMPARE(refusDe(encore.ouvrir(chemin, 1024 * 1024)),
             QStringLiteral("le journal « %1 » n'est pas tenu : il a déjà atteint sa taille "
                            "limite de 1 Mio. Le programme continue sans journal.")
                 .arg(chemin));

    // Two programs on one file: the limit holds for the file, not for each of them.
    const QString partage = dossier.filePath(QStringLiteral("partage.txt"));
    {
        Journal un;
        Journal deux;
        QCOMPARE(refusDe(un.ouvrir(partage, kLimite)), QString());
        QCOMPARE(refusDe(deux.ouvrir(partage, kLimite)), QString());
        for (int i = 0; i < 100; ++i) {
            un.reception(QByteArray(16, char(i)));
            deux.reception(QByteArray(16, char(i)));
        }
    }
    QVERIFY2(QFileInfo(partage).size() <= kLimite,
             qPrintable(QString::number(QFileInfo(partage).size())));
    const QStringList deDeux = sansDates(lignesDe(partage));
    QVERIFY(deDeux.size() > 10);
    QVERIFY(deDeux.contains(QStringLiteral("journal arrêté à sa taille limite de 2000 octets.")));
    for (const QString& t : deDeux)
        QVERIFY2(!t.startsWith(QStringLiteral("sans date")), qPrintable(t));
}

// The limit falls where the entries, each written on its own, fill the file to the byte: the
// last line still has its room, kept before the file is full.
void TestJournal::placeDeLaDerniereLigne()
{
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    const QByteArray date = horodatage();
    const qint64 ouverture = volet::lignesTexte(date, ligneOuverture()).size();
    const qint64 entree = volet::lignesOctets(date, "←", QByteArray(16, 'x')).size();
    const qint64 limite = ouverture + 3 * entree;
    Journal journal;
    QCOMPARE(refusDe(journal.ouvrir(chemin, limite)), QString());
    QTRY_COMPARE(QFileInfo(chemin).size(), ouverture);
    // Each its own piece for the writer: what it wrote shows before the next is given.
    for (int i = 1; i <= 3; ++i) {
        const qint64 avant = QFileInfo(chemin).size();
        journal.reception(QByteArray(16, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(chemin).size() > avant, 5000);
    }
    journal.reception(QByteArray(16, 'x'));
    QCOMPARE(refusDe(journal.fermer()), QString());
    QVERIFY(QFileInfo(chemin).size() <= limite);
    const QStringList textes = sansDates(lignesDe(chemin));
    QCOMPARE(textes.last(),
             QStringLiteral("journal arrêté à sa taille limite de %1 octets.").arg(limite));
}

// A full disk (a small file system of the test's, of two pages): the file keeps only whole
// lines, and its last says why it stopped, when the disk still takes it. A first line of a
// chosen length puts the cut where the torn line leaves room for it.
void TestJournal::disquePlein()
{
    if (::geteuid() != 0)
        QSKIP("réservé à root : monter un petit système de fichiers");
    constexpr qint64 kTailleDisque = 8192;
    QTemporaryDir dossier;
    QCOMPARE(
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=8k"), QStringLiteral("tmpfs"), dossier.path()}),
        0);
    const auto demonter = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dossier.path()});
    });
    const QString derniere = QStringLiteral("journal arrêté : le disque est plein.");
    const QByteArray date = horodatage();
    const qint64 ouverture = volet::lignesTexte(date, ligneOuverture()).size();
    const qint64 entree = volet::lignesOctets(date, "←", QByteArray(16, 'x')).size();
    const qint64 fin = volet::lignesTexte(date, derniere).size();
    int longueur = 1;
    while ((kTailleDisque - ouverture - volet::lignesTexte(date, QString(longueur, 'p')).size()) %
               entree <
           fin)
        ++longueur;
    QVERIFY(longueur <= Journal::kLargeurTexte);
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    Journal journal;
    QSignalSpy echecs(&journal, &Journal::echec);
    QCOMPARE(refusDe(journal.ouvrir(chemin)), QString());
    journal.evenement(QString(longueur, QLatin1Char('p')));
    for (int i = 0; i < 2000 && echecs.isEmpty(); ++i) {
        journal.reception(QByteArray(16, char(i)));
        QCoreApplication::processEvents();
    }
    QVERIFY(echecs.wait(5000) || !echecs.isEmpty());
    QCOMPARE(echecs.first().first().toString(),
             QStringLiteral("le journal « %1 » s'arrête : le disque est plein. Le programme "
                            "continue sans journal.")
                 .arg(chemin));
    const QStringList textes = sansDates(lignesDe(chemin));
    QVERIFY(textes.size() > 10);
    QCOMPARE(textes.first(), ligneOuverture());
    QCOMPARE(textes.at(1), QString(longueur, QLatin1Char('p')));
    for (int i = 2; i + 1 < textes.size(); ++i)
        QCOMPARE(textes[i],
                 QStringLiteral("← ") +
                     QString::fromLatin1(QByteArray(16, char(i - 2)).toHex(' ')).toUpper());
    QCOMPARE(textes.last(), derniere);
}

void TestJournal::fichierDejaEcrit_data()
{
    QTest::addColumn<bool>("plein");
    QTest::newRow("le disque a la place") << false;
    QTest::newRow("le disque est plein") << true;
}

// A file that held 16 KiB before, its last line without its end (another program's, or a
// note of the user's): the journal starts on a line of its own; on a full disk, where the
// writer cuts back what it tore, it never cuts into what was there.
void TestJournal::fichierDejaEcrit()
{
    QFETCH(bool, plein);
    if (plein && ::geteuid() != 0)
        QSKIP("réservé à root : monter un petit système de fichiers");
    QTemporaryDir dossier;
    if (plein)
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                   {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                    QStringLiteral("-o"), QStringLiteral("size=64k"),
                                    QStringLiteral("tmpfs"), dossier.path()}),
                 0);
    const auto demonter = qScopeGuard([&] {
        if (plein)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dossier.path()});
    });
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    const QByteArray avant = QByteArray(16 * 1024 - 1, 'a') + 'z';
    {
        QFile f(chemin);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(avant), avant.size());
    }
    if (plein) { // the rest of the disk taken, to the last byte
        QFile reste(dossier.filePath(QStringLiteral("reste")));
        QVERIFY(reste.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray bloc(4096, 'r');
        while (reste.write(bloc) == bloc.size())
            ;
        while (reste.write("r", 1) == 1)
            ;
    }
    Journal journal;
    QSignalSpy echecs(&journal, &Journal::echec);
    QCOMPARE(refusDe(journal.ouvrir(chemin)), QString());
    journal.evenement(QStringLiteral("une ligne"));
    if (plein)
        QVERIFY(echecs.wait(5000) || !echecs.isEmpty());
    static_cast<void>(journal.fermer());
    QFile f(chemin);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray apres = f.readAll();
    QCOMPARE(apres.left(avant.size()), avant);
    if (plein) {
        QCOMPARE(echecs.first().first().toString(),
                 QStringLiteral("le journal « %1 » s'arrête : le disque est plein. Le programme "
                                "continue sans journal.")
                     .arg(chemin));
        return;
    }
    QCOMPARE(apres.at(avant.size()), '\n');
    QCOMPARE(sansDates(QString::fromUtf8(apres.mid(avant.size() + 1))
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts)),
             (QStringList{ligneOuverture(), QStringLiteral("une ligne")}));
}

// A file removed under the journal: said once, in the status bar, and the window goes on.
void TestJournal::fichierSupprime()
{
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    PortTemoin port;
    Feuille1 feuille(port, {}, QStringLiteral("/opt/volet/volet"));
    feuille.ouvrirJournal(chemin);
    charger(feuille);
    QSignalSpy echecs(&feuille.journal(), &Journal::echec);
    QVERIFY(attendre([&] { return lignesDe(chemin).size() == 2; }, kAttenteMs));
    QVERIFY(QFile::remove(chemin));
    feuille.ui().UpDown(0)->click();
    QVERIFY(echecs.wait(5000));
    const QString message = QStringLiteral("le journal « %1 » s'arrête : le fichier a été "
                                           "supprimé. Le programme continue sans journal.")
                                .arg(chemin);
    QCOMPARE(feuille.ui().etatJournal->text(), message);
    feuille.ui().UpDown(1)->click();
    QTest::qWait(100);
    QCOMPARE(echecs.size(), 1);
    QCOMPARE(port.ecrits.size(), 2); // the line goes on
    QVERIFY(!QFileInfo::exists(chemin));
}

// A file that takes the opening but not the writes: the journal stops at its first line, and
// says why. "taille": a file of the test's while this process may write no file beyond 10
// bytes, as on a file system that takes no larger file.
void TestJournal::arretEnEcriture_data()
{
    QTest::addColumn<QString>("chemin");
    QTest::addColumn<QString>("raison");
    QTest::newRow("la plus grande taille permise")
        << "taille"
        << "le fichier a atteint la plus grande taille permise (par le système de fichiers, ou "
           "par la limite du processus, ulimit -f)";
    // Files of the kernel that only root may open for writing, and that take no write.
    QTest::newRow("une erreur d'entrée-sortie") << "/proc/version"
                                                << "erreur d'entrée-sortie";
    QTest::newRow("une autre erreur, dans les mots du système")
        << "/proc/self/stat"
        << QStringLiteral("détail du système : ") + QString::fromLocal8Bit(std::strerror(EINVAL));
}

void TestJournal::arretEnEcriture()
{
    QFETCH(QString, chemin);
    QFETCH(QString, raison);
    QTemporaryDir dossier;
    rlimit avant{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &avant), 0);
    const auto traitement = std::signal(SIGXFSZ, SIG_IGN); // the write fails (EFBIG) instead
    const auto remettre = qScopeGuard([&avant, traitement] {
        ::setrlimit(RLIMIT_FSIZE, &avant);
        std::signal(SIGXFSZ, traitement);
    });
    if (chemin == QLatin1String("taille")) {
        chemin = dossier.filePath(QStringLiteral("ligne.txt"));
        rlimit petite = avant;
        petite.rlim_cur = 10;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &petite), 0);
    } else if (::geteuid() != 0) {
        QSKIP("réservé à root, seul à pouvoir ouvrir ce fichier en écriture");
    }
    Journal journal;
    QSignalSpy echecs(&journal, &Journal::echec);
    QCOMPARE(refusDe(journal.ouvrir(chemin)), QString());
    QVERIFY(echecs.wait(5000));
    QCOMPARE(echecs.at(0).at(0).toString(),
             QStringLiteral("le journal « %1 » s'arrête : %2. Le programme continue sans journal.")
                 .arg(chemin, raison));
}

// A writer stuck in write() (a pipe nobody reads) holds neither the appends, which are
// refused once its buffer is full, nor its own end.
void TestJournal::disqueQuiNeSuitPas()
{
    int tube[2];
    QCOMPARE(::pipe2(tube, O_CLOEXEC), 0);
    int pris = 0;
    int pleins = 0;
    qint64 nonEcrites = 0;
    int dansLeTube = 0;
    {
        EcrivainJournal ecrivain(Descripteur(tube[1]), {}, 1000);
        const QByteArray morceau = QByteArray(99, 'x') + '\n';
        // The pipe takes 64 KiB, then the writer blocks; past that, the buffer fills. Taken
        // until more than the pipe holds is taken.
        const QDeadlineTimer limite(10000);
        while (pris * morceau.size() < 66000 && !limite.hasExpired()) {
            switch (ecrivain.ecrire(morceau)) {
            case EcrivainJournal::Remise::Pris: ++pris; break;
            case EcrivainJournal::Remise::Plein:
                ++pleins;
                QThread::usleep(100);
                break;
            case EcrivainJournal::Remise::Arrete: QFAIL("stopped with nothing failed"); break;
            }
        }
        nonEcrites = ecrivain.fermer();
        // Read before anything is: the stuck piece, smaller than PIPE_BUF, goes into the pipe
        // whole or not at all, so what the pipe holds is exactly what was written.
        QCOMPARE(::ioctl(tube[0], FIONREAD, &dansLeTube), 0);
    }
    QVERIFY(pris > 0);
    QVERIFY(pleins > 0); // refused, not waited for
    QVERIFY(nonEcrites > 0);
    QCOMPARE(dansLeTube % 100, 0);
    const qint64 lues = dansLeTube / 100;
    char tampon[65536];
    while (::read(tube[0], tampon, sizeof tampon) > 0) // lets the stuck writer end
        ;
    ::close(tube[0]);
    // Every line taken is in the pipe or counted as not written, once.
    QVERIFY2(lues + nonEcrites == pris,
             qPrintable(QStringLiteral("%1 lues, %2 non écrites, %3 prises")
                            .arg(lues)
                            .arg(nonEcrites)
                            .arg(pris)));
    QCOMPARE(texteNonEcrites(QStringLiteral("ligne.txt"), nonEcrites),
             QStringLiteral("le journal « ligne.txt » se ferme sans ses %1 dernières lignes : le "
                            "fichier ne les a pas prises à temps.")
                 .arg(nonEcrites));
}

// The file held by another's flock(): the writer waits for its turn with the first piece,
// the buffer fills, and the close, past its wait, says every line lost once, those the
// buffer refused and those it held alike.
void TestJournal::fermetureSurUnFichierTenu()
{
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("ligne.txt"));
    QFile tenu(chemin);
    QVERIFY(tenu.open(QIODevice::WriteOnly));
    QCOMPARE(::flock(tenu.handle(), LOCK_EX), 0);
    const auto relacher = qScopeGuard([&tenu] { ::flock(tenu.handle(), LOCK_UN); });
    Journal journal;
    QCOMPARE(refusDe(journal.ouvrir(chemin)), QString());
    // The writer waits for its turn with the line that says the journal opened: from then on,
    // what it holds is what the buffer took.
    struct stat info {};
    QCOMPARE(::fstat(tenu.handle(), &info), 0);
    const QByteArray fichier = ':' + QByteArray::number(quint64(info.st_ino)) + ' ';
    QVERIFY(attendre([&] {
        QFile verrous(QStringLiteral("/proc/locks"));
        if (!verrous.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& ligne : verrous.readAll().split('\n'))
            if (ligne.simplified().contains("-> FLOCK") && ligne.simplified().contains(fichier))
                return true;
        return false;
    }));
    constexpr qint64 kLignes = 64;
    const QByteArray entree(kLignes * Journal::kOctetsParLigne, '\x55');
    // Twice what the buffer takes.
    const qint64 entrees =
        2 * EcrivainJournal::kTamponMax / volet::lignesOctets(horodatage(), "←", entree).size() + 1;
    for (qint64 i = 0; i < entrees; ++i)
        journal.reception(entree);
    const Resultat<void> ferme = journal.fermer();
    QVERIFY(!ferme);
    // The line that says the journal opened, then every entry's lines.
    QCOMPARE(ferme.erreur(), texteNonEcrites(chemin, 1 + entrees * kLignes));
}

// --help says how to ask for the journal, and shows its lines.
void TestJournal::modeDEmploi()
{
    QProcess volet;
    volet.start(qEnvironmentVariable("VOLET_EXE"), {QStringLiteral("--help")});
    QVERIFY(volet.waitForFinished(10000));
    QCOMPARE(volet.exitCode(), 0);
    const QString sortie = QString::fromLocal8Bit(volet.readAllStandardOutput());
    const QString attendu =
        "VOLET_JOURNAL=FICHIER (ou la ligne JOURNAL=FICHIER de volet.conf, relative au\n"
        "dossier personnel) tient le journal de la ligne : une ligne par événement,\n"
        "datée à la milliseconde, ajoutée au fichier (créé en 0600) : trame envoyée (→)\n"
        "ou non envoyée (✗), octets reçus (←) en hexadécimal, ouverture, perte, retour et\n"
        "fermeture de la ligne. Il s'arrête à 64 Mio.\n"
        "  Exemple : VOLET_JOURNAL=ligne.txt volet, et ailleurs : tail -f ligne.txt\n"
        "  2026-12-24 09:15:03.120 → 0D 4F 31 0A  volet 1 : ouverture\n"
        "  2026-12-24 09:15:03.262 ← 0D 4F 31 0A\n";
    QVERIFY2(sortie.contains(attendu), qPrintable(sortie));
}

QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
