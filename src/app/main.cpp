// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/Cablage.h"
#include "app/DemarrageX.h"
#include "app/DepartDetache.h"
#include "app/DepartSurBus.h"
#include "app/Feuille1.h"
#include "app/InitVar.h"
#include "app/LigneDeCommande.h"
#include "app/RapportErreurs.h"
#include "app/ServiceVolet.h"
#include "app/SortieErreur.h"
#include "common/Echappement.h"
#include "common/SignauxArret.h"
#include "common/Version.h"
#include "serial/Diagnostic.h"
#include "serial/FichierReglages.h"
#include "serial/PortTermios.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// The executable as the system resolved it: through the link in bin/ to the program in
// lib/volet/, where its help file is.
QString cheminExecutable(const char* argv0)
{
    char chemin[4096];
    const ssize_t n = ::readlink("/proc/self/exe", chemin, sizeof chemin - 1);
    return n > 0 ? QFile::decodeName(QByteArray(chemin, n)) : QFile::decodeName(argv0);
}

void usage(const char* argv0)
{
    const QString texte =
        QStringLiteral(
            "Usage : volet [mot…]\n"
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
            "dossier personnel) tient le journal de la ligne : une ligne par événement,\n"
            "datée à la milliseconde, ajoutée au fichier (créé en 0600) : trame envoyée (→)\n"
            "ou non envoyée (✗), octets reçus (←) en hexadécimal, ouverture, perte, retour et\n"
            "fermeture de la ligne. Il s'arrête à 64 Mio.\n"
            "  Exemple : VOLET_JOURNAL=ligne.txt volet, et ailleurs : tail -f ligne.txt\n"
            "  2026-12-24 09:15:03.120 → 0D 4F 31 0A  volet 1 : ouverture\n"
            "  2026-12-24 09:15:03.262 ← 0D 4F 31 0A\n"
            "Fichier d'aide : %1\n"
            "\n"
            "Code de retour :\n"
            "  0   fin normale ; une commande prise ; --diagnostic : COM1 s'ouvrirait\n"
            "  1   le port n'a pas pu être ouvert ; une commande refusée, avec la raison ;\n"
            "      --diagnostic : COM1 ne s'ouvrirait pas\n"
            "  2   une option inconnue, ou deux commandes à la fois\n"
            "  3   --etat : aucun volet ne tourne dans cette session\n")
            .arg(volet::sansControles(volet::cheminFichierAide(cheminExecutable(argv0))));
    std::fputs(texte.toLocal8Bit().constData(), stdout);
}

// The launcher's X startup id, completed by every end of a start that maps no window.
QString s_idDemarrage;

// The end of a command: what it said, on standard output when all went well, and its status;
// a program started for a command word tells its parent too, which says it for it.
int terminerDepart(const volet::IssueCommande& issue, volet::TubeDepart& tube)
{
    volet::terminerDemarrage(s_idDemarrage);
    tube.dire(issue);
    if (issue.code == 0 && !issue.message.isEmpty())
        std::printf("%s\n", issue.message.toLocal8Bit().constData());
    else if (!issue.message.isEmpty())
        volet::ecrireSurErreur(issue.message);
    return issue.code;
}

int terminerDepart(const volet::Depart& depart, volet::TubeDepart& tube)
{
    return terminerDepart(volet::IssueCommande{depart.code, depart.message}, tube);
}

// Whether Qt has a display to connect to: without one, it would stop the program with an
// abort and its own words, in English.
bool affichageDonne()
{
    const QByteArray plateforme = qgetenv("QT_QPA_PLATFORM");
    if (!plateforme.isEmpty() && !plateforme.startsWith("xcb") && !plateforme.startsWith("wayland"))
        return true; // offscreen and the like: a display of their own
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// While the toolkit connects to the display: its messages are held back, and its fatal one
// is said in French (a display that is named but does not answer, or what the toolkit said
// of its failure), and the program ends with status 1 through its exit handlers, instead of
// Qt's abort. The toolkit's own threads may log meanwhile: theirs go on as usual.
struct MessageRetenu {
    QtMsgType type;
    QByteArray categorie;
    QString texte;
};
QtMessageHandler s_gestionnaire = nullptr;
volet::TubeDepart* s_tube = nullptr; // the command word that started this program, if any
std::mutex s_verrouRetenus;
QList<MessageRetenu>* s_retenus = nullptr; // under s_verrouRetenus
std::thread::id s_filPrincipal;

void transmettre(QtMsgType type, const QMessageLogContext& contexte, const QString& texte)
{
    if (s_gestionnaire)
        s_gestionnaire(type, contexte, texte);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, contexte, texte)));
}

void pendantLaConnexion(QtMsgType type, const QMessageLogContext& contexte, const QString& texte)
{
    std::unique_lock verrou(s_verrouRetenus);
    if (!s_retenus || std::this_thread::get_id() != s_filPrincipal) {
        verrou.unlock();
        transmettre(type, contexte, texte);
        return;
    }
    if (type != QtFatalMsg) {
        s_retenus->append({type, QByteArray(contexte.category), texte});
        return;
    }
    const bool injoignable =
        std::any_of(s_retenus->begin(), s_retenus->end(), [](const MessageRetenu& m) {
            return m.texte.contains(QLatin1String("could not connect to display")) ||
                   m.texte.contains(QLatin1String("Failed to create wl_display"));
        });
    QString raison;
    if (injoignable) {
        QStringList nommes;
        for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"})
            if (const QString valeur = qEnvironmentVariable(variable); !valeur.isEmpty())
                nommes.append(QStringLiteral("%1=%2").arg(QLatin1String(variable), valeur));
        raison = QStringLiteral("aucun affichage ne répond (%1) : volet se lance depuis une "
                                "session graphique qui tourne.")
                     .arg(volet::sansControles(nommes.join(u", ")));
    } else {
        // Not the display: what the toolkit said is the only account of it.
        for (const MessageRetenu& m : *s_retenus)
            std::fprintf(stderr, "%s\n", qPrintable(m.texte));
        raison = QStringLiteral("la bibliothèque graphique n'a pas pu démarrer ; ses messages, "
                                "ci-dessus, disent pourquoi.");
    }
    volet::ecrireSurErreur(QStringLiteral("erreur : ") + raison);
    if (s_tube)
        s_tube->dire({volet::kCodeErreur, raison});
    std::exit(volet::kCodeErreur);
}

// Connects to the display, as `connecter` does, under pendantLaConnexion; what the toolkit
// said in passing is said once it is connected.
template <typename Connexion> void connecterALAffichage(Connexion&& connecter)
{
    QList<MessageRetenu> retenus;
    {
        const std::lock_guard verrou(s_verrouRetenus);
        s_retenus = &retenus;
        s_filPrincipal = std::this_thread::get_id();
    }
    s_gestionnaire = qInstallMessageHandler(pendantLaConnexion);
    connecter();
    qInstallMessageHandler(s_gestionnaire);
    {
        const std::lock_guard verrou(s_verrouRetenus);
        s_retenus = nullptr;
    }
    for (const MessageRetenu& m : retenus) {
        const QMessageLogContext contexte(nullptr, 0, nullptr, m.categorie.constData());
        qt_message_output(m.type, contexte, m.texte);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Started with standard input, output or error closed, the program's first own file (the
    // signals' socket) would take its number, and what goes to standard error would go there.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
            ::open("/dev/null", O_RDWR | O_NOCTTY) != fd)
            return volet::kCodeErreur;
    // Before anything else: from here on a stop signal waits for the event loop, which
    // ends the program through its way out, instead of killing it half started.
    if (!volet::SignauxArret::installer()) {
        std::fprintf(stderr, "volet : erreur : impossible de préparer les signaux d'arrêt (%s).\n",
                     std::strerror(errno));
        return volet::kCodeErreur;
    }
    // A line for a standard error nobody reads any more is dropped, not a reason to die
    // holding the port.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor is a journal that reaches the process's file-size limit (ulimit -f): its write
    // fails, and the lines are counted lost, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);

    // The command line is the program's, not Qt's: only the test word is read from it,
    // so Qt is given none of it to interpret.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto ligne = volet::lireLigneDeCommande(arguments);
    if (!ligne) {
        volet::ecrireSurErreur(ligne.erreur());
        return volet::kCodeUsage;
    }
    // The diagnosis needs neither a display nor the bus: a user with a problem may have
    // neither.
    if (ligne->diagnostic) {
        int argcCoeur = 1;
        QCoreApplication coeur(argcCoeur, argv);
        const volet::Diagnostic diagnostic = volet::diagnostiquer();
        std::fputs(diagnostic.texte.toLocal8Bit().constData(), stdout);
        return diagnostic.ouvrirait ? 0 : volet::kCodeErreur;
    }
    if (ligne->aide || ligne->version) {
        // The first of them given answers.
        const auto mot = std::find_if(arguments.cbegin(), arguments.cend(), [](const QString& a) {
            return a == QLatin1String("--help") || a == QLatin1String("-h") ||
                   a == QLatin1String("--version");
        });
        if (*mot == QLatin1String("--version"))
            std::printf("volet %s\n", volet::kVersion);
        else
            usage(argv[0]);
        return 0;
    }
    // Read before the toolkit, which takes the startup id out of the environment.
    const volet::Presentation presentation =
        volet::Presentation::lue(volet::positionMotEssai(arguments) > 0);
    s_idDemarrage = presentation.idDemarrage;
    volet::TubeDepart tube;
    // What changes on screen, byte after byte, is one small label: sent to the X server as it
    // is, it costs less than through shared memory, which adds a round trip and a wake-up
    // to every paint. Measured against Qt's default in the same rounds (scripts/mesurer.sh,
    // 8 rounds): at 30 bytes/s, 567.6 µs of CPU a byte, program and X server, against 752.2
    // (-25 %), one wake-up a byte instead of three. A user's own setting stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    const volet::Demande demande = ligne->demande;
    int argcQt = 1;
    const QString com1 = qEnvironmentVariable("VOLET_COM1");
    // A command word needs no display: the program that runs in this session takes it over
    // the bus alone. A start with nothing to ask looks once it is connected to the display.
    volet::Depart depart;
    volet::enregistrerTypesBus();
    if (demande != volet::Demande::Aucune) {
        QCoreApplication client(argcQt, argv);
        depart = volet::partirSurLeBus(demande, com1, presentation);
        if (depart.place == volet::Depart::Place::Fini)
            return terminerDepart(depart, tube);
        // A command word never becomes the window, which a script would wait on: the program
        // is started beside it, and says how the command went.
        if (!tube.donne()) {
            if (!depart.message.isEmpty())
                volet::ecrireSurErreur(depart.message);
            return terminerDepart(volet::lancerDetache(cheminExecutable(argv[0]), argv), tube);
        }
    }
    // Past the command words, which need none, the window does.
    if (!affichageDonne()) {
        const QString texte = QStringLiteral("aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : "
                                             "volet se lance depuis une session graphique.");
        tube.dire({volet::kCodeErreur, texte});
        volet::ecrireSurErreur(QStringLiteral("erreur : ") + texte);
        return volet::kCodeErreur;
    }
    volet::RapportErreurs rapport;
    std::optional<volet::Application> application;
    s_tube = &tube;
    connecterALAffichage([&] { application.emplace(argcQt, argv, rapport); });
    s_tube = nullptr;
    application->setApplicationName(QStringLiteral("volet"));
    // The launcher's name: Wayland's app_id, by which a dock matches the window to it (on X11
    // the class, "volet", which the launcher names as its StartupWMClass).
    application->setDesktopFileName(QStringLiteral("org.example.volet"));

    volet::SignauxArret signaux;
    // The settings file, read once: COM1 for the port, JOURNAL for the journal.
    const volet::Reglages reglages = volet::lireReglages(volet::cheminDesReglages());
    volet::PortTermios port(volet::ChoixCom::duSysteme(reglages));
    // When the display connection breaks, Qt calls exit() from deep in the event loop, and
    // no destructor of main's runs: the port (its lock, the line's settings) is given back
    // from here then.
    static volet::PortSerie* s_port = nullptr;
    s_port = &port;
    std::atexit([] {
        if (s_port)
            static_cast<void>(s_port->setPortOpen(false)); // nobody is left to tell
    });
    const auto sansPort = qScopeGuard([] { s_port = nullptr; });
    std::unique_ptr<volet::ServiceVolet> service;
    if (depart.place == volet::Depart::Place::Premier) {
        // The object is on the bus before the name, and the name taken before the line is
        // held, so that a start in the meantime finds this one whole; the calls wait for the
        // event loop, which runs once the line is set up.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            service = std::make_unique<volet::ServiceVolet>(bus);
        if (service && !service->publier())
            depart = {volet::Depart::Place::SansBus, 0,
                      QStringLiteral("le bus de session ne prend pas l'objet du programme : il ne "
                                     "pourra pas être piloté de l'extérieur.")};
        else
            depart = volet::prendrePlace(bus, demande, com1, presentation);
        if (depart.place != volet::Depart::Place::Premier)
            service.reset();
        if (depart.place == volet::Depart::Place::Fini)
            return terminerDepart(depart, tube);
    }
    // The line held, and who else has it surveyed while the window is built: of the start's
    // work before its first drawing, the survey is the one part that grows with the machine
    // (about 17 µs a process). Measured (scripts/mesurer.sh, 15 rounds), the first drawing
    // went from 1.21 to 1.10 × the floor, and with 5 000 more processes from 2.58 to 1.72 ×
    // in the same rounds.
    port.preparerOuverture();
    volet::Feuille1 feuille(port, arguments, cheminExecutable(argv[0]));
    // The object goes before the window it serves.
    const auto sansService = qScopeGuard([&service] { service.reset(); });
    if (service)
        service->servir(feuille);
    application->setWindowIcon(feuille.windowIcon());
    // Before the load, so that a stop signal also ends the report of a failed load.
    volet::cablerFeuille(feuille, rapport, signaux);

    // Before the load, so that the journal has the line from its opening.
    if (const QString journal =
            volet::journalDemande(qgetenv("VOLET_JOURNAL"), reglages.journal, QDir::homePath());
        !journal.isEmpty())
        feuille.ouvrirJournal(journal);
    if (const auto charge = feuille.Form_Load(); !charge) {
        // The calls that came meanwhile get the reason, and the name is given back, before the
        // failure is said: a start from now on is a first start, not a raise of this one.
        if (service) {
            service->refuser(charge.erreur());
            QCoreApplication::processEvents();
            QDBusConnection::sessionBus().interface()->unregisterService(
                QLatin1String(volet::kNomBus));
            QCoreApplication::processEvents();
            service.reset();
        }
        if (tube.donne()) {
            // The command word that started this program says it, with no box.
            volet::ecrireSurErreur(QStringLiteral("erreur : ") + charge.erreur());
            volet::terminerDemarrage(s_idDemarrage);
            tube.dire({volet::kCodeErreur, charge.erreur()});
            return volet::kCodeErreur;
        }
        volet::RapportErreurs rapportChargement(volet::RapportErreurs::finRendueParMain());
        rapportChargement.signaler(charge.erreur());
        return volet::kCodeErreur;
    }
    if (!depart.message.isEmpty())
        volet::ecrireSurErreur(depart.message);
    // Asked on the command line with no program running: the command goes once the line is
    // open, as if it came from the bus.
    if (const auto commande = volet::commandeDe(demande)) {
        const auto prise = feuille.commander(*commande, QStringLiteral("par la ligne de commande"));
        if (!prise)
            volet::ecrireSurErreur(prise.erreur());
        tube.dire({prise ? 0 : volet::kCodeErreur, prise ? QString() : prise.erreur()});
    }
    feuille.show();
    return application->exec();
}
