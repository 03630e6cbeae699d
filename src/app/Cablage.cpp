// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Cablage.h"

#include "app/Feuille1.h"
#include "app/RapportErreurs.h"
#include "common/SignauxArret.h"

#include <QCoreApplication>

namespace volet {

// Joins the window, the error report and the stop signals through one callback and four Qt
// connections. The application object must exist first, since three connections use it as receiver
// or sender. The lambdas hold feuille and rapport by reference, so both must outlive any call.
void cablerFeuille(Feuille1& feuille, RapportErreurs& rapport, SignauxArret& signaux)
{
    QCoreApplication* application = QCoreApplication::instance();
    rapport.setAvantFin([&feuille] { feuille.Termine(); });
    QObject::connect(&feuille, &Feuille1::erreurNonRattrapee, application,
                     [&rapport](const QString& message) { rapport.signaler(message); });
    QObject::connect(&feuille, &Feuille1::finDemandee, application, &QCoreApplication::exit);
    QObject::connect(&signaux, &SignauxArret::arretDemande, &feuille, &Feuille1::Form_Terminate);
    QObject::connect(application, &QCoreApplication::aboutToQuit, &feuille, &Feuille1::Termine);
}

} // namespace volet
