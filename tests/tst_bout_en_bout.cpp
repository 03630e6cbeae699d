// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The real program in a real X server, driven as a person would drive it: volet-sim at the
// far end of the line, clicks at the buttons' places, the menus from the keyboard.
#include "Outils.h"
#include "ServeurX.h"
#include "Simulateur.h"
#include "common/Disposition.h"
#include "common/Twips.h"
#include "serial/PortTermios.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace volet;

namespace {

// Xvfb runs at the reference 96 dpi: one pixel is 15 twips.
constexpr int kTwipsParPixel = static_cast<int>(kTwipsParPouce / kDpiReference);
const QColor kVert = QColor::fromRgba(*ficheControle(Nom::Volet, 0).fond);

QString arg(qulonglong n) { return QString::number(n); }

} // namespace

class TestBoutEnBout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void demonstration();
};

void TestBoutEnBout::demonstration()
{
    ServeurX x;
    QVERIFY2(x.pret(), qPrintable(x.erreur()));
    QTemporaryDir dossier;
    Simulateur sim;
    QVERIFY2(sim.pret(), qPrintable(sim.chemin));
    const QString& lien = sim.lien;

    QProcess volet;
    QProcessEnvironment env = x.environnement();
    env.insert(QStringLiteral("VOLET_COM1"), lien);
    volet.setProcessEnvironment(env);
    volet.setProcessChannelMode(QProcess::ForwardedChannels);
    volet.start(qEnvironmentVariable("VOLET_EXE"));
    const qulonglong fenetre = x.attendreFenetre(QString::fromUtf8(kTitre));
    QVERIFY2(fenetre != 0, "the main window did not show");
    QVERIFY(x.activer(fenetre));

    // The client area starts under the menu bar, where panel 1, at the top of it, turns
    // the first row green.
    const QString avantPng = dossier.filePath(QStringLiteral("avant.png"));
    const QString apresPng = dossier.filePath(QStringLiteral("apres.png"));
    QVERIFY(x.capture(fenetre, avantPng));
    const QImage avant(avantPng);
    QVERIFY(!avant.isNull());
    const FicheControle& volet1 = ficheControle(Nom::Volet, 0);
    const FicheControle& volet2 = ficheControle(Nom::Volet, 1);
    int haut = 0;
    while (haut < avant.height() &&
           avant.pixelColor((volet1.left + volet1.width / 2) / kTwipsParPixel, haut) != kVert)
        ++haut;
    QVERIFY2(haut > 0 && haut < 60, qPrintable(QString::number(haut)));

    const auto cliquer = [&](int indexUpDown) {
        const FicheControle& c = ficheControle(Nom::UpDown, indexUpDown);
        const int cx = (c.left + c.width / 2) / kTwipsParPixel;
        const int cy = haut + (c.top + c.height / 2) / kTwipsParPixel;
        x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), arg(fenetre),
                   QString::number(cx), QString::number(cy), QStringLiteral("click"),
                   QStringLiteral("1")});
    };
    // Green pixels down the middle of a panel, in a picture of the window.
    const auto vertDans = [&](const QImage& image, const FicheControle& volet) {
        const int cx = (volet.left + volet.width / 2) / kTwipsParPixel;
        int n = 0;
        for (int y = haut; y < image.height(); ++y)
            n += image.pixelColor(cx, y) == kVert;
        return n;
    };
    cliquer(1); // Fermeture
    QTest::qWait(300);
    cliquer(0); // Ouverture
    QTest::qWait(1500);
    QVERIFY(x.capture(fenetre, apresPng));
    cliquer(2); // Arrêt

    QStringList lignes;
    for (int i = 0; i < 3; ++i)
        lignes << sim.lireLigne();
    QCOMPARE(lignes,
             (QStringList{"volet 1 : fermeture", "volet 1 : ouverture", "volet 1 : arrêt"}));

    const QImage apres(apresPng);
    QVERIFY(!apres.isNull());
    const int volet1Avant = vertDans(avant, volet1);
    const int volet2Avant = vertDans(avant, volet2);
    QVERIFY2(volet1Avant > 100, qPrintable(QString::number(volet1Avant)));
    QCOMPARE(volet2Avant, volet1Avant);
    // 1.5 s of opening is about 30 ticks of 24 twips: some 48 pixels of panel gone.
    QVERIFY2(vertDans(apres, volet1) < volet1Avant - 20,
             qPrintable(QStringLiteral("%1 -> %2").arg(volet1Avant).arg(vertDans(apres, volet1))));
    QCOMPARE(vertDans(apres, volet2), volet2Avant);

    // "?" then "Aide", from the keyboard: Alt puts the focus on the menu bar.
    x.touches({QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down"),
               QStringLiteral("Return")});
    const qulonglong aide =
        x.attendreFenetre(QStringLiteral("Aide pour le programme de gestion de volets"));
    QVERIFY2(aide != 0, "the help window did not show");

    // "Fichier" then "Quitter".
    QVERIFY(x.activer(fenetre));
    x.touches({QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Return")});
    QVERIFY(volet.state() == QProcess::NotRunning || volet.waitForFinished(10000));
    QCOMPARE(volet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(volet.exitCode(), 0);

    QVERIFY(portLibre(lien)); // released

    sim.processus.terminate();
    QVERIFY(sim.processus.waitForFinished(5000));
    QCOMPARE(sim.processus.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestBoutEnBout)
#include "tst_bout_en_bout.moc"
