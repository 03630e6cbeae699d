// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/RapportErreurs.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace volet;

namespace {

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
};

void TestRapport::exceptionAttrapeeUneFois()
{
    QStringList boites;
    QList<int> codes;
    int avantFin = 0;
    RapportErreurs::reinitialiser();
    RapportErreurs::configurer([&] { ++avantFin; }, [&](int code) { codes << code; });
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
    QCOMPARE(codes, QList<int>{kCodeErreur});
    QCOMPARE(avantFin, 1);

    // A second failure while the program ends is not reported again.
    QCoreApplication::sendEvent(&fautif, &evenement);
    QCOMPARE(fautif.appels, 2);
    QCOMPARE(boites.size(), 1);
    QCOMPARE(codes.size(), 1);
    RapportErreurs::reinitialiser();
}

int main(int argc, char** argv)
{
    Application application(argc, argv);
    TestRapport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rapport.moc"
