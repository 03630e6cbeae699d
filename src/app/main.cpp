// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/Feuille1.h"
#include "app/RapportErreurs.h"
#include "app/SignauxArret.h"
#include "serial/PortSerieQt.h"

#include <QIcon>

int main(int argc, char** argv)
{
    // The command line is the program's, not Qt's: only the test word is read from it,
    // so Qt is given none of it to interpret.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    int argcQt = 1;
    volet::Application application(argcQt, argv);
    application.setApplicationName(QStringLiteral("volet"));
    application.setWindowIcon(QIcon(QStringLiteral(":/volet/icone.png")));

    volet::SignauxArret signaux;
    volet::PortSerieQt port;
    volet::Feuille1 feuille(port, arguments, QCoreApplication::applicationFilePath());
    volet::RapportErreurs::configurer([&feuille] { feuille.Termine(); }, {});
    QObject::connect(&feuille, &volet::Feuille1::finDemandee, &application,
                     &QCoreApplication::exit);
    // Connected before the load, so that a signal also ends the error report of a failed load.
    QObject::connect(&signaux, &volet::SignauxArret::arretDemande, &feuille,
                     &volet::Feuille1::Form_Terminate);
    // A session that ends asks the application to quit: the port is released all the same.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &feuille,
                     &volet::Feuille1::Termine);

    if (const auto erreur = feuille.charger()) {
        volet::RapportErreurs::configurer({}, [](int) {});
        volet::RapportErreurs::signaler(*erreur);
        return volet::kCodeErreur;
    }
    feuille.show();
    return application.exec();
}
