// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/Feuille1.h"
#include "app/RapportErreurs.h"
#include "commun/SignauxArret.h"
#include "serial/PortSerieQt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    int argcQt = 1;
    volet::RapportErreurs rapport;
    volet::Application application(argcQt, argv, rapport);
    application.setApplicationName(QStringLiteral("volet"));

    volet::SignauxArret signaux;
    volet::PortSerieQt port;
    volet::Feuille1 feuille(port, arguments, QCoreApplication::applicationFilePath());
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
