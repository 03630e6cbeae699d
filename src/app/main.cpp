// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/Feuille1.h"
#include "app/InitVar.h"
#include "app/RapportErreurs.h"
#include "commun/SignauxArret.h"
#include "commun/Version.h"
#include "controles/Controles.h"
#include "serial/PortSerieQt.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
            "  wqx        dans n'importe quelle casse, même dans un mot : montre le bouton « fin "
            "»\n"
            "  --help     affiche ce mode d'emploi\n"
            "  --version  affiche la version\n"
            "\n"
            "COM1 est le périphérique de VOLET_COM1 si elle est donnée, sinon /dev/ttyS0 s'il\n"
            "existe vraiment, sinon le seul adaptateur USB-série branché.\n"
            "  Exemple : VOLET_COM1=/dev/ttyUSB0 volet\n"
            "Fichier d'aide : %1\n"
            "Code de retour : 0 à la fin normale, 1 si le port n'a pas pu être ouvert.\n")
            .arg(volet::cheminFichierAide(cheminExecutable(argv0)));
    std::fputs(texte.toLocal8Bit().constData(), stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: from here on a stop signal waits for the event loop, which
    // ends the program through its way out, instead of killing it half started.
    if (!volet::SignauxArret::installer()) {
        std::fprintf(stderr, "volet : erreur : impossible de préparer les signaux d'arrêt (%s).\n",
                     std::strerror(errno));
        return volet::kCodeErreur;
    }

    // The command line is the program's, not Qt's: only the test word is read from it,
    // so Qt is given none of it to interpret.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const QString mot = volet::motDInformation(arguments); !mot.isEmpty()) {
        if (mot == QLatin1String("--help"))
            usage(argv[0]);
        else
            std::printf("volet %s\n", volet::kVersion);
        return 0;
    }
    // What changes on screen, byte after byte, is one small label: sent to the X server as it
    // is, it costs less than through shared memory, which adds a round trip and a wake-up
    // to every paint. A user's own setting stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    int argcQt = 1;
    volet::RapportErreurs rapport;
    volet::Application application(argcQt, argv, rapport);
    application.setApplicationName(QStringLiteral("volet"));
    application.setStyle(new volet::StyleVolet(application.style()->name()));

    volet::SignauxArret signaux;
    volet::PortSerieQt port;
    volet::Feuille1 feuille(port, arguments, cheminExecutable(argv[0]));
    application.setWindowIcon(feuille.windowIcon());
    rapport.setAvantFin([&feuille] { feuille.Termine(); });
    QObject::connect(&feuille, &volet::Feuille1::erreurNonRattrapee, &application,
                     [&rapport](const QString& message) { rapport.signaler(message); });
    QObject::connect(&feuille, &volet::Feuille1::finDemandee, &application,
                     &QCoreApplication::exit);
    // Connected before the load, so that a signal also ends the error report of a failed load.
    QObject::connect(&signaux, &volet::SignauxArret::arretDemande, &feuille,
                     &volet::Feuille1::Form_Terminate);
    // A session that ends asks the application to quit: the port is released all the same.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &feuille,
                     &volet::Feuille1::Termine);

    if (const auto erreur = feuille.Form_Load()) {
        volet::RapportErreurs rapportChargement([](int) {});
        rapportChargement.signaler(*erreur);
        return volet::kCodeErreur;
    }
    feuille.show();
    return application.exec();
}
