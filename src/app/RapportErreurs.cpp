// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "RapportErreurs.h"

#include "app/SortieErreur.h"

#include <QMessageBox>

#include <exception>
#include <new>

namespace volet {

// Turns an exception that escapes a Qt event handler into one message for the user, then an
// orderly end. Application::notify catches it, texteErreur words it, and signaler writes it out,
// shows it, runs m_avantFin if set and calls m_fin last.
RapportErreurs::RapportErreurs(std::function<void(int)> fin)
    : m_fin(fin ? std::move(fin) : [](int code) { QCoreApplication::exit(code); })
{
}

void RapportErreurs::signaler(const QString& message)
{
    if (m_signale)
        return;
    // Set before the box opens, because exec() runs a nested event loop: a handler that throws
    // meanwhile comes back here and must find the flag up.
    m_signale = true;
    ecrireSurErreur(QStringLiteral("erreur : ") + message);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox boite(QMessageBox::Critical, QString::fromUtf8(kTitreErreur), message,
                          QMessageBox::Ok);
        boite.setTextFormat(Qt::PlainText);
        boite.exec();
    }
    if (m_avantFin)
        m_avantFin();
    m_fin(kCodeErreur);
}

Application::Application(int& argc, char** argv, RapportErreurs& rapport)
    : QApplication(argc, argv)
    , m_rapport(rapport)
{
}

QString texteErreur(std::exception_ptr erreur)
{
    try {
        std::rethrow_exception(erreur);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("mémoire insuffisante.");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("erreur inconnue.");
    }
}

bool Application::notify(QObject* receveur, QEvent* evenement)
{
    try {
        return QApplication::notify(receveur, evenement);
    } catch (...) {
        m_rapport.signaler(texteErreur(std::current_exception()));
    }
    return false;
}

} // namespace volet
