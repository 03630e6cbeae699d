// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/RapportErreurs.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace volet;

namespace {

RapportErreurs* g_rapport = nullptr;
QList<int> g_codes;

// An object whose handler fails, as a handler of the program might.
struct Fautif : QObject {
    int appels = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++appels;
        throw std::runtime_error("échec du gestionnaire");
    }
};

} // namespace

// The application catches what escapes a handler, once, at the top.
class TestRapport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exceptionAttrapeeUneFois();
    void texteDesErreurs();
};

void TestRapport::exceptionAttrapeeUneFois()
{
    QStringList boites;
    int avantFin = 0;
    g_rapport->setAvantFin([&] { ++avantFin; });
    QTimer lecteur; // the user's OK on the report's box
    connect(&lecteur, &QTimer::timeout, [&] {
        if (auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boites << boite->text();
            boite->accept();
        }
    });
    lecteur.start(10);

    Fautif fautif;
    QEvent evenement(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&fautif, &evenement), false);
    QCOMPARE(boites, QStringList{QStringLiteral("échec du gestionnaire")});
    QCOMPARE(g_codes, QList<int>{kCodeErreur});
    QCOMPARE(avantFin, 1);

    // A second failure while the program ends is not reported again.
    QCoreApplication::sendEvent(&fautif, &evenement);
    QCOMPARE(fautif.appels, 2);
    QCOMPARE(boites.size(), 1);
    QCOMPARE(g_codes.size(), 1);
}

// The system's words for a failed allocation ("std::bad_alloc") say nothing to the user.
void TestRapport::texteDesErreurs()
{
    QCOMPARE(texteErreur(std::make_exception_ptr(std::bad_alloc())),
             QStringLiteral("mémoire insuffisante."));
    QCOMPARE(texteErreur(std::make_exception_ptr(std::runtime_error("échec du gestionnaire"))),
             QStringLiteral("échec du gestionnaire"));
    QCOMPARE(texteErreur(std::make_exception_ptr(42)), QStringLiteral("erreur inconnue."));
}

int main(int argc, char** argv)
{
    RapportErreurs rapport([](int code) { g_codes << code; });
    g_rapport = &rapport;
    Application application(argc, argv, rapport);
    TestRapport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rapport.moc"
