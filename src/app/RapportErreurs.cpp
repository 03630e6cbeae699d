// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "RapportErreurs.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace volet {

namespace {

struct Etat {
    std::function<void()> avantFin;
    std::function<void(int)> fin = [](int code) { QCoreApplication::exit(code); };
    bool signale = false;
};

Etat& etat()
{
    static Etat e;
    return e;
}

} // namespace

void RapportErreurs::configurer(std::function<void()> avantFin, std::function<void(int)> fin)
{
    etat().avantFin = std::move(avantFin);
    if (fin)
        etat().fin = std::move(fin);
}

void RapportErreurs::signaler(const QString& message)
{
    Etat& e = etat();
    if (e.signale)
        return;
    e.signale = true;
    std::fprintf(stderr, "volet : erreur : %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox boite(QMessageBox::Critical, QString::fromUtf8(kTitreErreur), message,
                          QMessageBox::Ok);
        boite.setTextFormat(Qt::PlainText);
        boite.exec();
    }
    if (e.avantFin)
        e.avantFin();
    e.fin(kCodeErreur);
}

void RapportErreurs::reinitialiser() { etat() = Etat{}; }

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receveur, QEvent* evenement)
{
    try {
        return QApplication::notify(receveur, evenement);
    } catch (const std::exception& erreur) {
        RapportErreurs::signaler(QString::fromLocal8Bit(erreur.what()));
    } catch (...) {
        RapportErreurs::signaler(QStringLiteral("erreur inconnue"));
    }
    return false;
}

} // namespace volet
