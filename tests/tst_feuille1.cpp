// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Etapes.h"
#include "OutilsFenetres.h"
#include "PortTemoin.h"
#include "Pty.h"
#include "Simulateur.h"
#include "app/Cablage.h"
#include "app/Feuille1.h"
#include "app/RapportErreurs.h"
#include "common/SignauxArret.h"
#include "controls/Annonce.h"
#include "help/FeuilleAide.h"
#include "serial/PortTermios.h"
#include "shutter/PositionVolet.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

using namespace volet;

namespace {

// An inch is 1440 twips, and 1440 / 96 gives 15. The expected sizes in these tests are whole
// multiples of 15, so the comparisons in twips are exact.
constexpr int kTwipsParPixel = 15; // the offscreen screen is at 96 dpi

// Scales the origin and the size, not the corners: QRect's right() is left + width - 1, so scaling
// corners would come out a pixel's worth wrong. A widget at (112, 0) of 185 x 161 pixels gives
// (1680, 0) of 2775 x 2415 twips.
QRect enTwips(const QRect& r)
{
    return QRect(r.x() * kTwipsParPixel, r.y() * kTwipsParPixel, r.width() * kTwipsParPixel,
                 r.height() * kTwipsParPixel);
}

// What a screen reader is told of a control: its role, name, description and value.
QStringList accessible(QWidget* w)
{
    // The interface belongs to Qt's accessibility cache, so it is not deleted here. A widget
    // without one gives an empty list, which fails the caller's comparison instead of crashing.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (!i)
        return {};
    // The role is written as a decimal number so that the four facts fit one QStringList. Callers
    // rely on the order: mid(1) drops the role and at(1) is the name.
    return {QString::number(int(i->role())), i->text(QAccessible::Name),
            i->text(QAccessible::Description), i->text(QAccessible::Value)};
}

// A loaded window on a port that records.
struct Fenetre {
    // Declared before the window because members are built in this order and destroyed in reverse:
    // the port exists when the window's constructor receives it, and it outlives the window.
    PortTemoin port;
    Feuille1 feuille;
    explicit Fenetre(QStringList arguments = {})
        : feuille(port, std::move(arguments), QStringLiteral("/opt/volet/volet"))
    {
        // Loading already opens the port, so the port's record is not empty when a test starts.
        // Tests that look only at later settings clear "reglages" first.
        charger(feuille);
    }
    // The leading :: is needed, since the bare name would find this member, which takes no
    // argument. Activation is left to each test because some need a window that was never active.
    bool activer() { return ::activer(feuille); }
};

// A loaded window on the real port, at the slave end of a pseudo-terminal.
struct FenetreSurPty {
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    PortTermios port;
    Feuille1 feuille;
    FenetreSurPty()
        : port(environnementVers(pty->chemin()))
        , feuille(port, {}, QStringLiteral("/opt/volet/volet"))
    {
        charger(feuille);
    }
    bool activer() { return ::activer(feuille); }
};

} // namespace

class TestFeuille1 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void disposition_data();
    void disposition();
    void accessibilite_data();
    void accessibilite();
    void affichagesAccessibles_data();
    void affichagesAccessibles();
    void annonceDeLaCourse();
    void etatInitial();
    void affichageAjuste_data();
    void affichageAjuste();
    void ordreTabulation();
    void menus();
    void empilement();
    void chargementOuvreLePort();
    void boutonFin_data();
    void boutonFin();
    void entreeSurUnBouton();
    void voiesDeSortie_data();
    void voiesDeSortie();
    void boutons_data();
    void boutons();
    void boutonsPortFerme();
    void boutonsVolet2();
    void timerEndormiSansMouvement();
    void depassementSignale();
    void mouvementSurLeTimer();
    void receptionPty_data();
    void receptionPty();
    void receptionSurLaPasse();
    void receptionAvantActivation();
    void effacement_data();
    void effacement();
    void portPerdu();
    void portPerduPty();
    void fermetureAvecBoite();
    void ligneSaturee();
    void commandeDuDehorsRefusee_data();
    void commandeDuDehorsRefusee();
    void etatLigneLongue_data();
    void etatLigneLongue();
    void reconnexion();
    void rythmeReception();
    void deluge_data();
    void deluge();
    void uneBoiteSurLaLigne();
};

// Qt Test calls this after each row, also when a check has failed and returned early. A box left
// open would be counted by boitesOuvertes() in the next test.
void TestFeuille1::cleanup()
{
    for (QMessageBox* b : boitesOuvertes())
        b->close();
}

// One row per control. Positions are relative to the control's parent, which is why the two V24
// labels share the same coordinates: each sits in its own RS232 frame.
void TestFeuille1::disposition_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("legende");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("infobulle");
    // The four numbers are left, top, width and height, in twips. The row carries the control's
    // name, so a failure tells which one is out of place.
    const auto ligne = [](const char* nom, const char* genre, const QString& legende, int l, int t,
                          int w, int h, bool visible, const QString& infobulle) {
        QTest::newRow(nom) << QString::fromUtf8(nom) << QString::fromUtf8(genre) << legende
                           << QRect(l, t, w, h) << visible << infobulle;
    };
    const QString volet = QStringLiteral("Simulation du volet");
    const QString photo = QStringLiteral("Ma photo");
    const QString ouvrir = QStringLiteral("Bouton d'ouverture");
    const QString fermer = QStringLiteral("Bouton de fermeture");
    ligne("Volet(0)", "cadre", "Volet 1", 1680, 0, 2775, 2415, true, volet);
    ligne("Volet(1)", "cadre", "Volet 2", 4560, 0, 2775, 2415, true, volet);
    ligne("Picture1(0)", "image", "", 1680, 240, 2760, 2160, true, photo);
    ligne("Picture1(1)", "image", "", 4560, 240, 2760, 2160, true, photo);
    ligne("Picture1(2)", "image", "", 240, 2760, 480, 480, true, photo);
    // The two Frame1 frames are hidden but still have their place checked: geometry() answers for
    // a hidden widget too. They cover the same rectangle as the Volet panels.
    ligne("Frame1(0)", "cadre", "Frame1", 1680, 0, 2775, 2415, false, "");
    ligne("Frame1(1)", "cadre", "Frame1", 4560, 0, 2775, 2415, false, "");
    // The group has a gap: 0 to 2 drive shutter 1, 4 to 6 belong to shutter 2, and no button has
    // index 3. boutonsVolet2() counts on that gap.
    ligne("UpDown(0)", "bouton", "Ouverture", 1800, 2520, 1215, 495, true, ouvrir);
    ligne("UpDown(1)", "bouton", "Fermeture", 3120, 2520, 1215, 495, true, fermer);
    ligne("UpDown(2)", "bouton", "Arrêt", 1800, 3120, 2535, 495, true, fermer);
    ligne("UpDown(4)", "bouton", "Ouverture", 4680, 2520, 1215, 495, true, ouvrir);
    ligne("UpDown(5)", "bouton", "Fermeture", 6000, 2520, 1215, 495, true, fermer);
    ligne("UpDown(6)", "bouton", "Arrêt", 4680, 3120, 2535, 495, true, fermer);
    ligne("RS232(0)", "cadre", "RS232 OUT", 120, 1200, 1335, 615, true, "");
    ligne("V24(0)", "etiquette", "?? ?? ?? ??", 120, 240, 1095, 255, true,
          QStringLiteral("Affichage HEXA des quatre derniers octets envoyés"));
    ligne("RS232(1)", "cadre", "RS232 IN", 120, 1920, 1335, 615, true, "");
    ligne("V24(1)", "etiquette", "?? ?? ?? ??", 120, 240, 1095, 255, true,
          QStringLiteral("Affichage HEXA des quatre derniers octets reçus"));
    ligne("Command1", "bouton", "fin", 720, 480, 735, 495, false,
          QStringLiteral("Fin de programme"));
}

// Checks first what all the controls share, then the class and the caption according to "genre".
// The window must be active before this, because isVisible() is false as long as the window itself
// is not shown.
void TestFeuille1::disposition()
{
    QFETCH(QString, nom);
    QFETCH(QString, genre);
    QFETCH(QString, legende);
    QFETCH(QRect, twips);
    QFETCH(bool, visible);
    QFETCH(QString, infobulle);

    Fenetre f;
    QVERIFY(f.activer());
    // Object names carry an index even for a control that stands alone: "Command1" is looked up as
    // "Command1(0)", while "UpDown(4)" is used as it is.
    const QString objet = nom.contains(QLatin1Char('(')) ? nom : nom + QStringLiteral("(0)");
    // findChild() searches the whole tree by default, so it also reaches the labels nested inside
    // the frames.
    auto* w = f.feuille.findChild<QWidget*>(objet);
    QVERIFY2(w, qPrintable(objet));
    QCOMPARE(enTwips(w->geometry()), twips);
    QCOMPARE(w->isVisible(), visible);
    QCOMPARE(w->toolTip(), infobulle);

    if (genre == QLatin1String("cadre")) {
        auto* cadre = qobject_cast<Cadre*>(w);
        QVERIFY(cadre);
        QCOMPARE(cadre->title(), legende);
    } else if (genre == QLatin1String("bouton")) {
        auto* bouton = qobject_cast<QPushButton*>(w);
        QVERIFY(bouton);
        QCOMPARE(bouton->text(), legende);
    } else if (genre == QLatin1String("etiquette")) {
        auto* label = qobject_cast<QLabel*>(w);
        QVERIFY(label);
        QCOMPARE(label->text(), legende);
        // The frame with the same index must be the parent: V24(1) in RS232(1), V24(0) in
        // RS232(0). Without this, a label in the wrong frame could pass, since both have the same
        // relative position.
        QCOMPARE(label->parentWidget(),
                 f.feuille.ui().RS232(nom.contains(QLatin1String("(1)")) ? 1 : 0));
    } else {
        // The last branch takes whatever is left, so it checks the kind as well: a mistyped
        // "genre" in the table fails here instead of being treated as an image.
        QCOMPARE(genre, QStringLiteral("image"));
        QVERIFY(qobject_cast<Image*>(w));
        // StrongFocus accepts both Tab and a click. The tab order test expects the three pictures
        // in the cycle.
        QCOMPARE(w->focusPolicy(), Qt::StrongFocus);
    }
}

void TestFeuille1::accessibilite_data()
{
    QTest::addColumn<QString>("objet");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("valeur");
    const auto ligne = [](const char* objet, QAccessible::Role role, const QString& nom,
                          const QString& description, const QString& valeur = {}) {
        QTest::newRow(objet) << QString::fromLatin1(objet) << int(role) << nom << description
                             << valeur;
    };
    const QString volet = QStringLiteral("Simulation du volet");
    const QString photo = QStringLiteral("Ma photo");
    const QString ouvrir = QStringLiteral("Bouton d'ouverture");
    const QString fermer = QStringLiteral("Bouton de fermeture");
    const QString arreter = QStringLiteral("Bouton d'arrêt");
    // Shutter 1's panel is heard as where it is, its description saying the motion.
    ligne("Volet(0)", QAccessible::ProgressBar, "Volet 1", "Volet 1 : arrêt, 0 %", "0");
    ligne("Volet(1)", QAccessible::Grouping, "Volet 2", volet);
    ligne("Picture1(0)", QAccessible::Graphic, "Photo du volet 1", photo);
    ligne("Picture1(1)", QAccessible::Graphic, "Photo du volet 2", photo);
    ligne("Picture1(2)", QAccessible::Graphic, "Icône du programme", photo);
    ligne("UpDown(0)", QAccessible::Button, "Ouverture du volet 1", ouvrir);
    ligne("UpDown(1)", QAccessible::Button, "Fermeture du volet 1", fermer);
    ligne("UpDown(2)", QAccessible::Button, "Arrêt du volet 1", arreter);
    ligne("UpDown(4)", QAccessible::Button, "Ouverture du volet 2", ouvrir);
    ligne("UpDown(5)", QAccessible::Button, "Fermeture du volet 2", fermer);
    ligne("UpDown(6)", QAccessible::Button, "Arrêt du volet 2", arreter);
    ligne("RS232(0)", QAccessible::Grouping, "RS232 OUT", "");
    ligne("V24(0)", QAccessible::StaticText, "RS232 OUT",
          "Affichage HEXA des quatre derniers octets envoyés", "?? ?? ?? ??");
    ligne("RS232(1)", QAccessible::Grouping, "RS232 IN", "");
    ligne("V24(1)", QAccessible::StaticText, "RS232 IN",
          "Affichage HEXA des quatre derniers octets reçus", "?? ?? ?? ??");
    ligne("Command1(0)", QAccessible::Button, "fin", "Fin de programme");
}

// A screen reader tells the two shutters' controls apart, and reads the tooltip where it
// says more than the name.
void TestFeuille1::accessibilite()
{
    QFETCH(QString, objet);
    QFETCH(int, role);
    QFETCH(QString, nom);
    QFETCH(QString, description);
    QFETCH(QString, valeur);
    // The window is loaded but not activated: the accessible texts have to be in place without it
    // being shown.
    Fenetre f;
    auto* w = f.feuille.findChild<QWidget*>(objet);
    QVERIFY2(w, qPrintable(objet));
    QCOMPARE(accessible(w), (QStringList{QString::number(role), nom, description, valeur}));
}

void TestFeuille1::affichagesAccessibles_data()
{
    QTest::addColumn<int>("bouton");
    QTest::addColumn<QString>("trame");
    QTest::addColumn<QString>("sens");
    QTest::newRow("Ouverture") << 0 << "0D 4F 31 0A"
                               << "volet 1 : ouverture";
    QTest::newRow("Fermeture") << 1 << "0D 46 31 0A"
                               << "volet 1 : fermeture";
    QTest::newRow("Arrêt") << 2 << "0D 53 31 0A"
                           << "volet 1 : arrêt";
}

// A display keeps its name whatever it shows, cleared or not; what it shows is its value.
// "RS232 OUT" says what its frame means, as the journal words it, and its tooltip once
// cleared; "RS232 IN" never interprets what it shows.
void TestFeuille1::affichagesAccessibles()
{
    QFETCH(int, bouton);
    QFETCH(QString, trame);
    QFETCH(QString, sens);
    Fenetre f;
    f.port.ouvert = true;
    QVERIFY(f.activer());
    f.feuille.ui().UpDown(bouton)->click();
    QCOMPARE(accessible(f.feuille.ui().V24(0)).mid(1), (QStringList{"RS232 OUT", sens, trame}));
    QCOMPARE(f.feuille.ui().V24(0)->toolTip(),
             QStringLiteral("Affichage HEXA des quatre derniers octets envoyés"));
    // The same frame, received, is only shown.
    f.port.recevoir(QByteArray::fromHex(trame.toLatin1()));
    QTRY_COMPARE(accessible(f.feuille.ui().V24(1)).mid(1),
                 (QStringList{"RS232 IN", "Affichage HEXA des quatre derniers octets reçus",
                              QLatin1Char(' ') + trame}));
    QTest::mouseClick(f.feuille.ui().V24(0), Qt::LeftButton);
    QCOMPARE(accessible(f.feuille.ui().V24(0)).mid(1),
             (QStringList{"RS232 OUT", "Affichage HEXA des quatre derniers octets envoyés", ""}));
    QCOMPARE(accessible(f.feuille.ui().V24(1)).mid(1),
             (QStringList{"RS232 IN", "Affichage HEXA des quatre derniers octets reçus", ""}));
}

// What a screen reader is told of shutter 1, whatever has the focus: the motion as it starts,
// where it ended, and where it was stopped, in a notification that appears each time.
void TestFeuille1::annonceDeLaCourse()
{
    Fenetre f;
    QVERIFY(f.activer());
    auto* annonce = f.feuille.ui().Volet(0)->findChild<Annonce*>();
    QVERIFY(annonce);
    QVERIFY(!annonce->isVisible());
    const auto dit = [&] { return accessible(annonce); };
    const QString notification = QString::number(int(QAccessible::Notification));

    f.feuille.ui().UpDown(0)->click();
    QCOMPARE(dit(), (QStringList{notification, "Volet 1 : ouverture, 0 %", "", ""}));
    QVERIFY(annonce->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(dit().value(1), QStringLiteral("Volet 1 : ouvert, 100 %"), 10000);

    f.feuille.ui().UpDown(1)->click();
    QCOMPARE(dit().value(1), QStringLiteral("Volet 1 : fermeture, 100 %"));
    QTRY_VERIFY(f.feuille.ui().Volet(0)->hauteur() > 1000.f);
    f.feuille.ui().UpDown(2)->click();
    const int pourcent =
        PositionVolet(f.feuille.etat().mouvement, f.feuille.ui().Volet(0)->hauteur()).pourcent();
    QVERIFY2(pourcent > 0 && pourcent < 100, qPrintable(QString::number(pourcent)));
    QCOMPARE(dit().value(1), QStringLiteral("Volet 1 : arrêt, %1 %").arg(pourcent));
}

void TestFeuille1::etatInitial()
{
    Fenetre f;
    QVERIFY(f.activer());
    QCOMPARE(f.feuille.windowTitle(), QStringLiteral("Commande de volet (COM1 300 Bds)"));
    QCOMPARE(f.feuille.etat().Titre, f.feuille.windowTitle());
    // The layout's size applies to the central widget: 497 x 243 pixels make 7455 x 3645 twips.
    // The menu bar and the status bar come on top of it.
    QCOMPARE(f.feuille.centralWidget()->size() * kTwipsParPixel, QSize(7455, 3645));
    // The full height is held twice, as a 16-bit number in the motion state and as a float on the
    // panel. Both must start at 2415, or the motion would begin from a height the panel does not
    // have.
    QCOMPARE(f.feuille.etat().mouvement.HauteurPleine[0], qint16(2415));
    QCOMPARE(f.feuille.ui().Volet(0)->hauteur(), 2415.f);
    // The path follows from the program path that the fixture passes in: "/opt/volet/volet" with
    // "Aide.TXT" after it.
    QCOMPARE(f.feuille.etat().FichierAide, QStringLiteral("/opt/volet/voletAide.TXT"));
    QCOMPARE(f.feuille.etat().ModeEssai, qint16(0));
    QVERIFY(!f.feuille.windowIcon().isNull());
    QCOMPARE(f.feuille.ui().Picture1(2)->image().size(), QSize(32, 32));
    QCOMPARE(f.feuille.ui().Picture1(0)->image().size(), QSize(230, 154));
    QCOMPARE(f.feuille.ui().Timer1.interval(), 50);
    // Qt's default coarse timer may drift by about 5 %; the precise type keeps to the millisecond,
    // which gives the shutter an even movement.
    QCOMPARE(f.feuille.ui().Timer1.timerType(), Qt::PreciseTimer);
    // The panel's colour, red 0, green 192, blue 0.
    QCOMPARE(f.feuille.ui().Volet(0)->palette().color(QPalette::Window), QColor(0, 192, 0));
    // Qt fills a child widget with its Window colour on its own only when this is on. The palette
    // alone would not ensure that the panel hides the photo behind it.
    QVERIFY(f.feuille.ui().Volet(0)->autoFillBackground());
    // The widest reception display fits its label.
    for (int i = 0; i < 2; ++i) {
        // The reception text starts with a space and so has 12 characters, against 11 for the sent
        // one. Both labels are held to the longer form.
        QLabel* v24 = f.feuille.ui().V24(i);
        QVERIFY(QFontMetricsF(v24->font()).horizontalAdvance(QStringLiteral(" DD DD DD DD")) <=
                v24->width());
    }
}

// Whatever the system's font and the screen's scale, the widest display fits, in the
// largest whole pixel size that does; a font that fits already is kept.
void TestFeuille1::affichageAjuste_data()
{
    // The widths come from the layout: the label's 1095 twips are 73 pixels at 96 dpi, and 146 at
    // twice that scale. The rows mix point and pixel sizes because QFont keeps only the one it was
    // given.
    QTest::addColumn<QFont>("base");
    QTest::addColumn<int>("largeur");
    const auto points = [](qreal p) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(p);
        return f;
    };
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(20);
    QTest::newRow("9 pt dans 73 px, comme à 100 %") << points(9) << 73;
    QTest::newRow("14 pt dans 73 px") << points(14) << 73;
    QTest::newRow("18 pt dans 146 px, comme à 200 %") << points(18) << 146;
    QTest::newRow("20 px dans 73 px") << pixels << 73;
    QTest::newRow("6 pt dans 200 px : elle tient déjà") << points(6) << 200;
}

void TestFeuille1::affichageAjuste()
{
    QFETCH(QFont, base);
    QFETCH(int, largeur);
    const QFont avant = QApplication::font();
    // The font belongs to the whole application, and a failed QVERIFY returns on the spot. The
    // guard restores it on every way out, so that later tests do not run with this row's font.
    const auto remettre = qScopeGuard([&avant] { QApplication::setFont(avant); });
    // Set before the display is built, because a new widget takes its starting font from the
    // application.
    QApplication::setFont(base);
    const QString plusLarge = QStringLiteral(" DD DD DD DD");
    // Measures in fractions of a pixel, so that rounding cannot hide a text that is slightly too
    // wide. The measure uses the widest text, not the one on display, so the font must not depend
    // on what is shown.
    const auto tient = [&](const QFont& f) {
        return QFontMetricsF(f).horizontalAdvance(plusLarge) <= largeur;
    };
    Affichage affichage(QStringLiteral("?? ?? ?? ??"), nullptr);
    affichage.setFixedSize(largeur, 17);
    affichage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&affichage));
    // Read only once the widget has its fixed size and is on screen, so that an adjustment made on
    // resizing or showing is included.
    const QFont vue = affichage.font();
    QVERIFY2(tient(vue), qPrintable(vue.toString()));
    // A font that fits must come through untouched, unit included. Both sizes are compared because
    // QFont reports -1 for the one that was not set: a 6 pt font has pixelSize() -1, and a
    // conversion to pixels would show up here.
    if (tient(base)) {
        QCOMPARE(vue.pixelSize(), base.pixelSize());
        QCOMPARE(vue.pointSizeF(), base.pointSizeF());
        return;
    }
    QFont plusGrande = vue;
    // Size n fits and n + 1 does not, which makes n the largest whole size, as the text widens
    // with the font.
    plusGrande.setPixelSize(vue.pixelSize() + 1);
    QVERIFY2(!tient(plusGrande), qPrintable(vue.toString()));
}

// The focus cycles through the controls that take it, in the order of their tab indices.
void TestFeuille1::ordreTabulation()
{
    // The "wqx" argument makes "fin" visible. A hidden button takes no focus and would drop out of
    // the cycle.
    Fenetre f({QStringLiteral("wqx")});
    QVERIFY(f.activer());
    QStringList vu;
    // Ten controls take the focus; the eleventh round shows that Tab comes back to the first. The
    // name is noted before the key is sent, so the list starts where the focus opens.
    for (int i = 0; i < 11; ++i) {
        vu << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(vu, (QStringList{"Command1(0)", "UpDown(0)", "UpDown(1)", "UpDown(4)", "UpDown(5)",
                              "UpDown(2)", "UpDown(6)", "Picture1(0)", "Picture1(1)", "Picture1(2)",
                              "Command1(0)"}));
}

void TestFeuille1::menus()
{
    Fenetre f;
    const QList<QAction*> barre = f.feuille.menuBar()->actions();
    QCOMPARE(barre.size(), 2);
    // The bar is flattened into one list, each menu followed by its entries indented by two
    // spaces, so a single comparison covers the names, the texts and the order.
    QStringList vu;
    for (QAction* a : barre) {
        vu << a->menu()->objectName() + QLatin1Char('=') + a->text();
        for (QAction* item : a->menu()->actions()) {
            vu << QStringLiteral("  ") + item->objectName() + QLatin1Char('=') +
                      (item->isSeparator() ? QStringLiteral("-") : item->text());
            QVERIFY(item->isEnabled() && item->isVisible() && !item->isChecked());
            QVERIFY(item->shortcut().isEmpty());
        }
    }
    QCOMPARE(vu, (QStringList{"FF=Fichier", "  zz=-", "  QQ=Quitter", "AA=?", "  Aide(0)=Aide",
                              "  Aide(1)=A propos"}));
    // By default QMenu hides a separator that has nothing before it, and "zz" is the first entry
    // of "FF". This setting keeps it on screen.
    QVERIFY(!f.feuille.menuBar()->actions().at(0)->menu()->separatorsCollapsible());

    // Drawn, and seen: across the middle of its place, a row that stands out from the menu's
    // background, with background above it, so that it is not the menu's own edge.
    QVERIFY(f.activer());
    QMenu* ff = f.feuille.ui().FF;
    // popup() returns at once, unlike exec(), so the test can wait for the menu, take its picture
    // and close it.
    ff->popup(f.feuille.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(ff));
    const QImage image = ff->grab().toImage();
    ff->close();
    const QRect place = ff->actionGeometry(f.feuille.ui().zz);
    QVERIFY(!place.isEmpty());
    const QRect quitter = ff->actionGeometry(f.feuille.ui().QQ);
    // The background's grey is sampled 3 pixels inside the right edge of the "Quitter" entry, at
    // mid-height, clear of its short text. Menu coordinates are used directly as image pixels,
    // which holds for a scale of 1.
    const int fond = qGray(image.pixel(quitter.right() - 3, quitter.center().y()));
    // Tells whether all the pixels in the middle half of row y meet the criterion, given as a
    // difference in grey from the background. For a place 100 pixels wide starting at 0, x runs
    // from 25 to 74, which leaves out the ends, where a style may stop its line short.
    const auto rangee = [&](int y, auto&& critere) {
        for (int x = place.left() + place.width() / 4; x <= place.right() - place.width() / 4; ++x)
            if (!critere(std::abs(qGray(image.pixel(x, y)) - fond)))
                return false;
        return true;
    };
    bool ligne = false;
    // Starts one row below the top because each candidate is compared with the row above it. A
    // line needs a difference of at least 32 along the row, under a row that stays below 8; the
    // gap between the two keeps slight shading from counting as either.
    for (int y = place.top() + 1; y <= place.bottom() && !ligne; ++y)
        ligne = rangee(y, [](int ecart) { return ecart >= 32; }) &&
                rangee(y - 1, [](int ecart) { return ecart < 8; });
    QVERIFY2(ligne, qPrintable(QStringLiteral("séparateur invisible dans %1,%2 %3x%4")
                                   .arg(place.x())
                                   .arg(place.y())
                                   .arg(place.width())
                                   .arg(place.height())));
}

void TestFeuille1::empilement()
{
    Fenetre f;
    QVERIFY(f.activer());
    // A copy of the list as it stands now. It does not follow later changes of stacking, so the
    // end of the test asks for children() again.
    const QObjectList enfants = f.feuille.centralWidget()->children(); // back to front
    const auto rang = [&](QWidget* w) { return enfants.indexOf(w); };
    for (int i = 0; i < 2; ++i) {
        QVERIFY(rang(f.feuille.ui().Frame1(i)) < rang(f.feuille.ui().Picture1(i)));
        QVERIFY(rang(f.feuille.ui().Picture1(i)) < rang(f.feuille.ui().Volet(i)));
        // At full height the panel covers its photo.
        QVERIFY(
            f.feuille.ui().Volet(i)->geometry().contains(f.feuille.ui().Picture1(i)->geometry()));
        // childAt() gives the topmost visible child at a point, so this checks what the user would
        // really hit and not only the order in the list.
        QCOMPARE(
            f.feuille.centralWidget()->childAt(f.feuille.ui().Picture1(i)->geometry().center()),
            f.feuille.ui().Volet(i));
    }
    // Stacking is set again at each activation, even if something changed it.
    f.feuille.ui().Picture1(0)->raise();
    // A second window has to take the activation away first: activating a window that is already
    // active would bring no new event, and the raised photo would stay in front.
    QWidget autre;
    autre.show();
    autre.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&autre));
    f.feuille.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.feuille));
    QVERIFY(f.feuille.centralWidget()->children().indexOf(f.feuille.ui().Picture1(0)) <
            f.feuille.centralWidget()->children().indexOf(f.feuille.ui().Volet(0)));
}

void TestFeuille1::chargementOuvreLePort()
{
    Fenetre f;
    // The port notes each setting as it arrives, so the comparison checks the order too: the line
    // is opened last, once its speed and handshaking are set.
    QCOMPARE(f.port.reglages, (QStringList{"CommPort=1", "Settings=300,N,8,1", "Handshaking=0",
                                           "InputLen=0", "PortOpen=1"}));
    QVERIFY(f.feuille.etat().receptionDemarree); // from the opening, before any activation
}

// The word is found anywhere in an argument and in either case: "-xWQXy" counts, "essai" does not.
void TestFeuille1::boutonFin_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("visible");
    QTest::newRow("sans argument") << QStringList{} << false;
    QTest::newRow("wqx") << QStringList{"wqx"} << true;
    QTest::newRow("dans un mot plus long") << QStringList{"-xWQXy"} << true;
    QTest::newRow("autre mot") << QStringList{"essai"} << false;
}

// Enter in the window presses "fin" when it is visible, and does nothing otherwise.
void TestFeuille1::boutonFin()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, visible);
    Fenetre f(arguments);
    QVERIFY(f.activer());
    QCOMPARE(f.feuille.ui().Command1->isVisible(), visible);
    // "fin" is the default button even while hidden, so a test on isDefault() cannot tell whether
    // Enter will end the program; its visibility does.
    QCOMPARE(f.feuille.ui().Command1->isDefault(), true);
    // The focus opens on the first control of the focus order that is visible.
    QCOMPARE(QApplication::focusWidget(),
             visible ? static_cast<QWidget*>(f.feuille.ui().Command1) : f.feuille.ui().UpDown(0));
    // The focus goes to a picture, which leaves Enter to the window. A focused button would take
    // the key for itself, the case of entreeSurUnBouton().
    f.feuille.ui().Picture1(0)->setFocus();
    QSignalSpy fin(&f.feuille, &Feuille1::finDemandee);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(fin.count(), visible ? 1 : 0);
    // Ending the program closes the port, so the port is still open exactly when Enter did
    // nothing.
    QCOMPARE(f.port.ouvert, !visible);
}

// "fin" is visible and is the default button, yet Enter on a focused button presses that button:
// one closing frame goes out and the program does not end. The keypad's Enter is a different key
// code from Return, which boutonFin() covers.
void TestFeuille1::entreeSurUnBouton()
{
    Fenetre f({QStringLiteral("wqx")});
    QVERIFY(f.activer());
    f.port.ouvert = true;
    f.feuille.ui().UpDown(1)->setFocus();
    QSignalSpy fin(&f.feuille, &Feuille1::finDemandee);
    QTest::keyClick(f.feuille.ui().UpDown(1), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(fin.count(), 0);
    QCOMPARE(f.port.ecrits, QList<QByteArray>{QByteArray("\x0D\x46\x31\x0A")});
}

// Each row names a way out, turned into an action by the test. The last one repeats "Quitter" with
// the port already closed.
void TestFeuille1::voiesDeSortie_data()
{
    QTest::addColumn<QString>("voie");
    QTest::newRow("Quitter") << "QQ";
    QTest::newRow("fin") << "Command1";
    QTest::newRow("case de fermeture") << "close";
    QTest::newRow("signal du système") << "terminate";
    QTest::newRow("Quitter, port déjà fermé") << "QQ-ferme";
}

void TestFeuille1::voiesDeSortie()
{
    QFETCH(QString, voie);
    Fenetre f({QStringLiteral("wqx")});
    QVERIFY(f.activer());
    f.port.ouvert = voie != QLatin1String("QQ-ferme");
    // Drops the settings noted while loading, so that the list below holds only what the way out
    // did to the port.
    f.port.reglages.clear();
    QSignalSpy fin(&f.feuille, &Feuille1::finDemandee);
    // The prefix catches both "QQ" and "QQ-ferme", which differ only in the state of the port set
    // above.
    if (voie.startsWith(QLatin1String("QQ")))
        f.feuille.findChild<QAction*>(QStringLiteral("QQ"))->trigger();
    else if (voie == QLatin1String("Command1"))
        f.feuille.ui().Command1->click();
    else if (voie == QLatin1String("close"))
        QVERIFY(f.feuille.close());
    else
        f.feuille.Form_Terminate();
    // Whatever the way out, the end is asked for exactly once, with status 0, and the port is told
    // to close once, even if it was closed before. The timer must be stopped too, or a tick could
    // still move the panel afterwards.
    QCOMPARE(fin.count(), 1);
    QCOMPARE(fin.at(0).at(0).toInt(), 0);
    QCOMPARE(f.port.reglages, QStringList{"PortOpen=0"});
    QVERIFY(!f.feuille.ui().Timer1.isActive());
}

// A click stores the panel's current height, 2415 at the start, in the field for its direction and
// 0 in the other; a stop sets both to 0. The three frames differ only in their second byte, and
// "texte" is the same frame as the display writes it, without the leading space of the reception
// side.
void TestFeuille1::boutons_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("ouverture");
    QTest::addColumn<int>("fermeture");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QByteArray>("octets");
    QTest::newRow("Ouverture") << 0 << 2415 << 0 << "0D 4F 31 0A" << QByteArray("\x0D\x4F\x31\x0A");
    QTest::newRow("Fermeture") << 1 << 0 << 2415 << "0D 46 31 0A" << QByteArray("\x0D\x46\x31\x0A");
    QTest::newRow("Arrêt") << 2 << 0 << 0 << "0D 53 31 0A" << QByteArray("\x0D\x53\x31\x0A");
}

// The real port on a pseudo-terminal: the frame arrives at the far end as it is.
void TestFeuille1::boutons()
{
    QFETCH(int, index);
    QFETCH(int, ouverture);
    QFETCH(int, fermeture);
    QFETCH(QString, texte);
    QFETCH(QByteArray, octets);

    FenetreSurPty f;
    QVERIFY(f.activer());
    QTest::mouseClick(f.feuille.ui().UpDown(index), Qt::LeftButton);
    QCOMPARE(int(f.feuille.etat().mouvement.EnOuverture[0]), ouverture);
    QCOMPARE(int(f.feuille.etat().mouvement.EnFermeture[0]), fermeture);
    QCOMPARE(f.feuille.ui().V24(0)->text(), texte);
    QByteArray recu;
    // Asks only for the bytes still missing, so a surplus byte is left for the check below. The
    // macro evaluates its expression more than once; when the four bytes are there, it asks for 0
    // more and the result stands.
    QTRY_VERIFY_WITH_TIMEOUT((recu += f.pty->lire(4 - recu.size(), 5), recu.size() >= 4), 3000);
    QCOMPARE(recu, octets);
    QCOMPARE(f.pty->lire(1, 100), QByteArray()); // and nothing more
}

void TestFeuille1::boutonsPortFerme()
{
    Fenetre f;
    // Sets the state directly instead of calling perdre(), so the port is closed without any loss
    // being announced.
    f.port.ouvert = false;
    f.feuille.ui().UpDown(0)->click();
    QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("0D 4F 31 0A"));
    QTRY_VERIFY(f.feuille.ui().Volet(0)->hauteur() < 2415.f); // the panel still moves
    f.feuille.ui().UpDown(2)->click();
    QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("0D 53 31 0A"));
    QVERIFY(f.port.ecrits.isEmpty());
}

// The buttons of shutter 2, and any index the group does not have, do nothing.
void TestFeuille1::boutonsVolet2()
{
    Fenetre f;
    f.port.ouvert = true;
    // Covers the three buttons of shutter 2, the gap at 3, a negative index and the two ends of
    // the 16-bit range. ui().UpDown() gives null for an index without a button, which picks the
    // direct call below.
    for (int index : {4, 5, 6, 3, -1, -32768, 32767}) {
        if (QPushButton* bouton = f.feuille.ui().UpDown(index))
            bouton->click();
        else
            // No button has it: the handler itself, as the event would call it.
            QVERIFY(QMetaObject::invokeMethod(&f.feuille, "UpDown_Click", Q_ARG(int, index)));
        QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("?? ?? ?? ??"));
        QCOMPARE(f.feuille.etat().mouvement.EnOuverture[0], qint16(0));
        QCOMPARE(f.feuille.etat().mouvement.EnFermeture[0], qint16(0));
    }
    // More than two periods of the 50 ms timer, so a movement started by mistake would have
    // changed a height by now.
    QTest::qWait(120);
    QCOMPARE(f.feuille.ui().Volet(0)->hauteur(), 2415.f);
    QCOMPARE(f.feuille.ui().Volet(1)->hauteur(), 2415.f);
    QVERIFY(f.port.ecrits.isEmpty());
}

void TestFeuille1::timerEndormiSansMouvement()
{
    Fenetre f;
    QTRY_VERIFY(!f.feuille.ui().Timer1.isActive()); // nothing to move at start
    f.feuille.ui().UpDown(1)->click();              // closing at full height: one tick
    // The click wakes the timer. The tick that follows finds the panel already at its full height,
    // clears EnFermeture and lets the timer sleep again.
    QVERIFY(f.feuille.ui().Timer1.isActive());
    QTRY_VERIFY(!f.feuille.ui().Timer1.isActive());
    QCOMPARE(f.feuille.ui().Volet(0)->hauteur(), 2415.f);
    QCOMPARE(f.feuille.etat().mouvement.EnFermeture[0], qint16(0));
}

// A height that no longer fits 16 bits goes to the report of uncaught errors: its box,
// then the port released and the end with an error status.
void TestFeuille1::depassementSignale()
{
    Fenetre f;
    f.port.ouvert = true;
    QStringList boites;
    QList<int> codes;
    // The exit code is collected in a list instead of ending the process, so the test can go on
    // and check it.
    RapportErreurs rapport([&](int code) { codes << code; });
    QVERIFY(SignauxArret::installer());
    SignauxArret signaux;
    cablerFeuille(f.feuille, rapport, signaux);
    QTimer lecteur; // reads and closes the report's box, as the user's OK would
    connect(&lecteur, &QTimer::timeout, [&] {
        // activeModalWidget() is null when no box is up, and qobject_cast passes null through, so
        // the ticks before the box opens do nothing.
        if (auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boites << boite->windowTitle() + QStringLiteral(" | ") + boite->text();
            QCOMPARE(boite->textFormat(), Qt::PlainText);
            QCOMPARE(boite->icon(), QMessageBox::Critical);
            boite->accept();
        }
    });
    lecteur.start(10);

    // 32767 is the largest value of a qint16. setHauteur() takes a float and accepts it, and
    // closing, which makes the panel taller, then leads to a height that no longer fits.
    f.feuille.ui().Volet(0)->setHauteur(32767.f);
    f.feuille.ui().UpDown(1)->click();
    QTRY_COMPARE(codes, QList<int>{1});
    QCOMPARE(boites.size(), 1);
    QVERIFY2(boites[0].startsWith(QStringLiteral("volet : erreur | ")), qPrintable(boites[0]));
    QVERIFY2(boites[0].contains(QStringLiteral("16 bits")), qPrintable(boites[0]));
    QVERIFY(!f.port.ouvert);
    QVERIFY(!f.feuille.ui().Timer1.isActive());
    // The failed step leaves the panel at the height it had.
    QCOMPARE(f.feuille.ui().Volet(0)->hauteur(), 32767.f);
}

void TestFeuille1::mouvementSurLeTimer()
{
    Fenetre f;
    f.feuille.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.feuille));
    const int haut = f.feuille.ui().Volet(0)->y();
    f.feuille.ui().UpDown(0)->click();
    // Opening shortens the panel down to 255 twips, which is the 17 pixels checked below, and not
    // down to 0. At one step every 50 ms this takes a while, hence the long limit.
    QTRY_COMPARE_WITH_TIMEOUT(f.feuille.ui().Volet(0)->hauteur(), 255.f, 10000);
    QTRY_VERIFY(!f.feuille.ui().Timer1.isActive()); // held at the top: it sleeps
    // At the end of an opening the stored value stays at 231, under the 255 shown, while a closing
    // ends at 0. What tells that the movement is over is the sleeping timer.
    QCOMPARE(f.feuille.etat().mouvement.EnOuverture[0], qint16(231));
    // The panel keeps its top edge and uncovers the photo from the bottom.
    QCOMPARE(f.feuille.ui().Volet(0)->y(), haut);
    QCOMPARE(f.feuille.ui().Volet(0)->height(), 17);
    // The point is the photo's centre. The photo starts 16 pixels down and is 144 high, so its
    // centre is near 87, well below a panel only 17 pixels tall.
    const QPoint basPhoto = f.feuille.ui().Picture1(0)->geometry().center();
    QCOMPARE(f.feuille.centralWidget()->childAt(basPhoto), f.feuille.ui().Picture1(0));
    QCOMPARE(f.feuille.ui().Volet(1)->hauteur(), 2415.f);
}

// Steps: "e<hex>" the far end writes these bytes; "c" a click on "RS232 IN"; "x" the port is
// closed by the program. The display after each step.
void TestFeuille1::receptionPty_data()
{
    QTest::addColumn<QStringList>("etapes");
    QTest::addColumn<QStringList>("affiches");
    QTest::newRow("un octet après effacement") << QStringList{"c", "e41"} << QStringList{"", " 41"};
    QTest::newRow("six octets d'un coup")
        << QStringList{"e313233343536"} << QStringList{" 33 34 35 36"};
    // The display keeps the last four bytes across writes: after 31 and 32 33 it shows three
    // bytes, and 34 35 36 then push out the two oldest.
    QTest::newRow("les mêmes en plusieurs écritures")
        << QStringList{"e31", "e3233", "e343536"}
        << QStringList{" 31", " 31 32 33", " 33 34 35 36"};
    QTest::newRow("mêmes quatre octets deux fois, effacement, encore")
        << QStringList{"e0D4F310A", "e0D4F310A", "c", "e0D4F310A"}
        << QStringList{" 0D 4F 31 0A", " 0D 4F 31 0A", "", " 0D 4F 31 0A"};
    QTest::newRow("octet nul") << QStringList{"e00"} << QStringList{" 00"};
    QTest::newRow("port fermé : rien n'est lu")
        << QStringList{"e41", "x", "e42"} << QStringList{" 41", " 41", " 41"};
}

void TestFeuille1::receptionPty()
{
    QFETCH(QStringList, etapes);
    QFETCH(QStringList, affiches);
    FenetreSurPty f;
    QVERIFY(f.activer());
    QSignalSpy arrivees(&f.port, &PortSerie::donneesRecues);
    for (qsizetype i = 0; i < etapes.size(); ++i) {
        const QString& e = etapes[i];
        if (e == QLatin1String("c")) {
            QTest::mouseClick(f.feuille.ui().V24(1), Qt::LeftButton);
        } else if (e == QLatin1String("x")) {
            f.feuille.Termine();
        } else {
            const std::optional<QByteArray> octets =
                e.startsWith(QLatin1Char('e')) ? octetsEnHexa(QStringView(e).mid(1)) : std::nullopt;
            QVERIFY2(octets, qPrintable(QStringLiteral("étape inconnue : ") + e));
            const qsizetype avant = arrivees.count();
            f.pty->ecrire(*octets);
            if (f.port.portOpen()) {
                QTRY_VERIFY(arrivees.count() > avant); // the pass ran on these bytes
                // Shown at the end of the frame they came in.
                QTRY_COMPARE(f.feuille.ui().V24(1)->text(), affiches[i]);
            }
        }
        QCOMPARE(f.feuille.ui().V24(1)->text(), affiches[i]);
    }
}

void TestFeuille1::receptionSurLaPasse()
{
    Fenetre f;
    f.port.ouvert = true;
    QVERIFY(f.activer());
    f.port.recevoir(QByteArray("\x31\x32\x33\x34\x35\x36"));
    // Compared without waiting: the first update after a quiet spell is shown at once.
    QCOMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 33 34 35 36"));
    // The length has to be given: built from the literal alone, the array would stop at the null
    // byte and be empty.
    f.port.recevoir(QByteArray("\x00", 1));
    // Within a frame of the first update: shown at the end of that frame.
    QTRY_COMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 34 35 36 00"));
    // Port closed: nothing is read and the display keeps its text.
    f.port.ouvert = false;
    // Compares the number of reads as well as the text, which tells a port left alone from one
    // that was read and its bytes dropped.
    const int lectures = f.port.lectures;
    f.port.recevoir(QByteArray("\x41"));
    QCOMPARE(f.port.lectures, lectures);
    QCOMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 34 35 36 00"));
}

// Reading runs from the line's opening: a window never activated (a kiosk with no window
// manager) shows what arrives all the same.
void TestFeuille1::receptionAvantActivation()
{
    Fenetre f;
    f.port.ouvert = true;
    f.port.recevoir(QByteArray("\x41"));
    // Confirms the condition the test depends on, as some platforms could activate a window
    // without being asked.
    QVERIFY(!f.feuille.isActiveWindow());
    QCOMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 41"));
}

// A click on either frame or either label clears both displays.
void TestFeuille1::effacement_data()
{
    QTest::addColumn<QString>("cible");
    QTest::newRow("RS232(0)") << "RS232(0)";
    QTest::newRow("RS232(1)") << "RS232(1)";
    QTest::newRow("V24(0)") << "V24(0)";
    QTest::newRow("V24(1)") << "V24(1)";
}

void TestFeuille1::effacement()
{
    QFETCH(QString, cible);
    Fenetre f;
    f.port.ouvert = true;
    QVERIFY(f.activer());
    // Both displays are filled first, so that the two checks for empty text below mean something.
    f.feuille.ui().UpDown(0)->click();
    f.port.recevoir(QByteArray("\x0D\x4F\x31\x0A"));
    QCOMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 0D 4F 31 0A"));
    auto* w = f.feuille.findChild<QWidget*>(cible);
    // Clicks 3 pixels inside the bottom right corner. In a frame of 89 x 41 pixels that is (86,
    // 38), outside its label, which ends at 81 across and 33 down, so the frame itself gets the
    // click.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 3, w->height() - 3));
    QCOMPARE(f.feuille.ui().V24(0)->text(), QString());
    QCOMPARE(f.feuille.ui().V24(1)->text(), QString());
    // The bytes kept behind the display and the last text shown must go too. The same four bytes
    // are then received again and must appear, though they match what was there before the
    // clearing.
    QVERIFY(f.feuille.etat().moniteur.Recu().isEmpty());
    QVERIFY(f.feuille.etat().moniteur.DernierAffiche().isEmpty());
    f.port.recevoir(QByteArray("\x0D\x4F\x31\x0A"));
    QTRY_COMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 0D 4F 31 0A"));
}

void TestFeuille1::portPerdu()
{
    Fenetre f;
    f.port.ouvert = true;
    QVERIFY(f.activer());
    f.feuille.ui().UpDown(1)->click();
    f.port.recevoir(QByteArray("\x41"));
    // Forgets the closing frame just sent, so the empty list below proves that nothing was written
    // after the loss.
    f.port.ecrits.clear();
    QSignalSpy messages(&f.feuille, &Feuille1::messageAffiche);
    f.port.perdre(QStringLiteral("COM1 (/dev/ttyUSB0) : le périphérique a disparu"));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(boitesOuvertes().size(), 1);
    // As plain text, a device path or a system message appears as it is, whatever characters it
    // holds.
    QCOMPARE(boitesOuvertes().at(0)->textFormat(), Qt::PlainText);
    QVERIFY(boitesOuvertes().at(0)->text().contains(QStringLiteral("/dev/ttyUSB0")));
    // The program goes on: the frame is shown, nothing is sent, the displays keep their text.
    f.feuille.ui().UpDown(0)->click();
    QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("0D 4F 31 0A"));
    QCOMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" 41"));
    QVERIFY(f.port.ecrits.isEmpty());
    QTRY_VERIFY(f.feuille.ui().Volet(0)->hauteur() < 2415.f);
}

// The far end of the cable goes away under the real port: one message, and the
// program goes on.
void TestFeuille1::portPerduPty()
{
    FenetreSurPty f;
    QVERIFY(f.activer());
    QSignalSpy messages(&f.feuille, &Feuille1::messageAffiche);

    // Destroys the pseudo-terminal under the open port, which the real port has to notice by
    // itself.
    f.pty.reset();
    QVERIFY(messages.wait(5000));
    // Leaves time for a second message to turn up, if the loss were reported more than once. The
    // count is taken again after a click, as a click on a lost port must not bring another box.
    QTest::qWait(200);
    QCOMPARE(messages.count(), 1);
    QVERIFY(!f.port.portOpen());
    QVERIFY(messages.at(0).at(0).toString().contains(QStringLiteral("COM1")));
    f.feuille.ui().UpDown(0)->click();
    QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("0D 4F 31 0A"));
    QTRY_VERIFY(f.feuille.ui().Volet(0)->hauteur() < 2415.f);
    QCOMPARE(messages.count(), 1);
}

// The close box while the lost-port message is up: the message goes with the window, and
// the program ends through its way out.
void TestFeuille1::fermetureAvecBoite()
{
    Fenetre f;
    f.port.ouvert = true;
    QVERIFY(f.activer());
    f.port.perdre(QStringLiteral("COM1 (/dev/ttyUSB0) : le périphérique a disparu"));
    QCOMPARE(boitesOuvertes().size(), 1);
    // A modal box would block the main window and its close box. This one leaves the window
    // usable.
    QCOMPARE(boitesOuvertes().at(0)->windowModality(), Qt::NonModal);
    QSignalSpy fin(&f.feuille, &Feuille1::finDemandee);
    f.port.reglages.clear();
    QVERIFY(f.feuille.close());
    QCOMPARE(fin.count(), 1);
    QCOMPARE(fin.at(0).at(0).toInt(), 0);
    // The way out closes the port even though the device is already lost, the same as for a
    // healthy line.
    QCOMPARE(f.port.reglages, QStringList{"PortOpen=0"});
    QVERIFY(boitesOuvertes().isEmpty());
}

// volet-sim pulls its cable out and plugs it back: the status bar follows, the lost-port
// message goes when the port is back, and a frame then reaches the controller whole.
void TestFeuille1::reconnexion()
{
    Simulateur sim;
    QVERIFY(sim.pret());
    const QString& lien = sim.lien;

    PortTermios port(environnementVers(lien));
    Feuille1 feuille(port, {}, QStringLiteral("/opt/volet/volet"));
    charger(feuille);
    QVERIFY(activer(feuille));
    QCOMPARE(feuille.etatLigne(), QStringLiteral("COM1 : ouvert — %1, 300 Bd 8N1").arg(lien));
    QVERIFY(feuille.statusBar()->isVisible());
    QCOMPARE(feuille.centralWidget()->size() * kTwipsParPixel, QSize(7455, 3645));

    QSignalSpy messages(&feuille, &Feuille1::messageAffiche);
    QCOMPARE(::kill(pid_t(sim.processus.processId()), SIGUSR1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        feuille.etatLigne(),
        QStringLiteral("COM1 : perdu, en attente du retour du périphérique — %1, 300 Bd 8N1")
            .arg(lien),
        5000);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(boitesOuvertes().size(), 1);
    QVERIFY(!port.portOpen());

    QTRY_COMPARE_WITH_TIMEOUT(feuille.etatLigne(),
                              QStringLiteral("COM1 : rouvert — %1, 300 Bd 8N1").arg(lien), 10000);
    QVERIFY(port.portOpen());
    QTRY_VERIFY(boitesOuvertes().isEmpty());
    QVERIFY(sim.attendreLigne(QStringLiteral("débranché")));
    QTest::mouseClick(feuille.ui().UpDown(0), Qt::LeftButton);
    QVERIFY(sim.attendreLigne(QStringLiteral("volet 1 : ouverture")));
    QCOMPARE(messages.count(), 1);

    feuille.Termine();
}

// "debut" is the part of the line before the device path. The rows set a short path against long
// ones, in the open state and in the longer lost state, where less room is left for the path.
void TestFeuille1::etatLigneLongue_data()
{
    QTest::addColumn<QString>("peripherique");
    QTest::addColumn<bool>("perdu");
    QTest::addColumn<QString>("debut");
    const QString parId =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString ouvert = QStringLiteral("COM1 : ouvert — ");
    const QString perdu = QStringLiteral("COM1 : perdu, en attente du retour du périphérique — ");
    QTest::newRow("court, ouvert") << "/dev/ttyUSB0" << false << ouvert;
    QTest::newRow("par identifiant, ouvert") << parId << false << ouvert;
    QTest::newRow("par identifiant, perdu") << parId << true << perdu;
    QTest::newRow("dossier temporaire, perdu") << "/tmp/tmp.Xq3vR8tLkP/com1" << true << perdu;
}

// At the layout's width, the state and the settings are always in sight: a long device
// path loses its middle, and the tooltip keeps the whole line.
void TestFeuille1::etatLigneLongue()
{
    QFETCH(QString, peripherique);
    QFETCH(bool, perdu);
    QFETCH(QString, debut);
    PortTemoin port;
    // The name is set before the window is built and loaded, so that the opening already reports
    // it. The Fenetre fixture loads in its constructor and would leave no room for this.
    port.nomPeripherique = peripherique;
    Feuille1 feuille(port, {}, QStringLiteral("/opt/volet/volet"));
    charger(feuille);
    QVERIFY(activer(feuille));
    if (perdu)
        port.perdre(QStringLiteral("COM1 (%1) : le périphérique a disparu").arg(peripherique));
    const QString ligne = debut + peripherique + QStringLiteral(", 300 Bd 8N1");
    QCOMPARE(feuille.etatLigne(), ligne);
    // A long line must not stretch the window: the width stays at the layout's 497 pixels.
    QCOMPARE(feuille.centralWidget()->width() * kTwipsParPixel, 7455);

    auto* etiquette = feuille.findChild<QLabel*>(QStringLiteral("etatLigne"));
    QVERIFY(etiquette);
    QCOMPARE(etiquette->toolTip(), ligne);
    QCOMPARE(accessible(etiquette).at(1), ligne);
    const QString vu = etiquette->text();
    QVERIFY2(QFontMetrics(etiquette->font()).horizontalAdvance(vu) <=
                 etiquette->contentsRect().width(),
             qPrintable(vu));
    QVERIFY2(etiquette->geometry().right() < feuille.width(), qPrintable(vu));
    QVERIFY2(vu.startsWith(debut) && vu.endsWith(QStringLiteral(", 300 Bd 8N1")), qPrintable(vu));
    const QFontMetrics fm(etiquette->font());
    // The text may be shortened only when it has to be: if the whole line fits, it must be shown
    // whole.
    if (fm.horizontalAdvance(ligne) <= etiquette->contentsRect().width()) {
        QCOMPARE(vu, ligne);
    } else {
        // What is left of the path is its two ends.
        const QString reste = vu.mid(debut.size()).chopped(QStringLiteral(", 300 Bd 8N1").size());
        // The ellipsis is a single character, with at least one character of the path on each
        // side. For "/dev/se…port0" it is at index 7: left(7) must begin the real path and mid(8)
        // must end it.
        const qsizetype points = reste.indexOf(QStringLiteral("…"));
        QVERIFY2(points > 0 && points < reste.size() - 1, qPrintable(vu));
        QVERIFY(peripherique.startsWith(reste.left(points)));
        QVERIFY(peripherique.endsWith(reste.mid(points + 1)));
    }
}

// The line takes no more data: the user is told, and the window goes on as before.
void TestFeuille1::ligneSaturee()
{
    Fenetre f;
    QVERIFY(f.activer());
    QSignalSpy messages(&f.feuille, &Feuille1::messageAffiche);
    f.port.refuser(QStringLiteral("COM1 (/dev/ttyUSB0) : la ligne ne prend plus les données"));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(boitesOuvertes().size(), 1);
    QVERIFY(boitesOuvertes().at(0)->text().contains(QStringLiteral("ne prend plus")));
    // Unlike a lost port, a refusing one stays open, so the next frame is still written while the
    // box is up.
    f.feuille.ui().UpDown(2)->click();
    QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("0D 53 31 0A"));
    QCOMPARE(f.port.ecrits, QList<QByteArray>{QByteArray("\x0D\x53\x31\x0A")});
}

// A command from outside that the line cannot take is refused to its caller in words, with no
// box; the panel moves all the same, as for a press. The same press shows the line's box.
void TestFeuille1::commandeDuDehorsRefusee_data()
{
    QTest::addColumn<bool>("ferme");
    QTest::addColumn<QString>("raison");
    QTest::newRow("port fermé") << true << "port fermé";
    QTest::newRow("ligne pleine") << false << "ligne pleine";
}

void TestFeuille1::commandeDuDehorsRefusee()
{
    QFETCH(bool, ferme);
    QFETCH(QString, raison);
    Fenetre f;
    QSignalSpy messages(&f.feuille, &Feuille1::messageAffiche);
    if (ferme)
        f.port.ouvert = false;
    else
        f.port.refusTexte = QStringLiteral("COM1 (/dev/ttyTEMOIN) : la ligne ne prend plus");
    const QString ligne = f.feuille.etatLigne();
    const QString affiche = f.feuille.ui().V24(0)->text();
    const QString mot = f.feuille.positionVolet().mot();
    QSignalSpy etats(&f.feuille, &Feuille1::etatChange);
    const auto prise = f.feuille.commander(Commande::Fermeture, QStringLiteral("par le bus"));
    QVERIFY(!prise);
    QCOMPARE(prise.erreur(),
             QStringLiteral("volet 1 : fermeture — non envoyée : %1 (%2)").arg(raison, ligne));
    QCOMPARE(messages.count(), 0);
    // Refused from outside, it changed nothing but what the journal says of it.
    QCOMPARE(f.feuille.ui().V24(0)->text(), affiche);
    QCOMPARE(f.feuille.positionVolet().mot(), mot);
    QCOMPARE(etats.count(), 0);
    QVERIFY(f.port.ecrits.isEmpty());
    f.feuille.ui().UpDown(1)->click();
    QCOMPARE(messages.count(), ferme ? 0 : 1);
}

// A byte at a time, a millisecond apart: "RS232 IN" paints about once a frame, the frame
// under it not at all, no new text asks for a new layout of the frame, and the display ends
// on the last bytes.
void TestFeuille1::rythmeReception()
{
    Fenetre f;
    f.port.ouvert = true;
    QVERIFY(f.activer());
    // The window's first paints, done now rather than waited for: none is left pending.
    f.feuille.repaint();
    struct Peintures : QObject {
        QMap<QObject*, int> n;
        QString peint; // what "RS232 IN" showed at its last paint
        int miseEnPage = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) {
                ++n[o];
                if (auto* texte = qobject_cast<QLabel*>(o))
                    peint = texte->text();
            }
            if (e->type() == QEvent::LayoutRequest)
                ++miseEnPage;
            return false;
        }
    } peintures;
    f.feuille.ui().V24(1)->installEventFilter(&peintures);
    f.feuille.ui().RS232(1)->installEventFilter(&peintures);
    QElapsedTimer horloge;
    horloge.start();
    for (int i = 0; i < 200; ++i) {
        f.port.recevoir(QByteArray(1, char(i)));
        QTest::qWait(1);
    }
    const qint64 duree = horloge.elapsed();
    QTRY_COMPARE(f.feuille.ui().V24(1)->text(), QStringLiteral(" C4 C5 C6 C7"));
    // Until the last bytes are on the screen.
    QTRY_COMPARE(peintures.peint, QStringLiteral(" C4 C5 C6 C7"));
    const int images = int(duree / kIntervalleImage.count()) + 2;
    QVERIFY2(peintures.n.value(f.feuille.ui().V24(1)) <= images,
             qPrintable(QStringLiteral("%1 peintures en %2 ms")
                            .arg(peintures.n.value(f.feuille.ui().V24(1)))
                            .arg(duree)));
    QVERIFY(peintures.n.value(f.feuille.ui().V24(1)) > 0);
    QCOMPARE(peintures.n.value(f.feuille.ui().RS232(1)), 0);
    QCOMPARE(peintures.miseEnPage, 0);
}

void TestFeuille1::deluge_data()
{
    QTest::addColumn<bool>("jamaisActivee");
    QTest::newRow("fenêtre active") << false;
    QTest::newRow("jamais activée, ni montrée : tout est lu dès l'ouverture") << true;
}

// 1 MiB of random bytes at once from the far end: the display ends on exactly the last four.
void TestFeuille1::deluge()
{
    QFETCH(bool, jamaisActivee);
    FenetreSurPty f;
    if (!jamaisActivee)
        QVERIFY(f.activer());

    QByteArray flot(1 << 20, Qt::Uninitialized);
    // A fixed seed for a linear congruential generator gives the same flood on each run, so a
    // failure can be repeated. The byte comes from the top 8 bits because the low bits of such a
    // generator repeat after a short cycle.
    quint32 graine = 12345;
    for (char& c : flot) {
        graine = graine * 1664525u + 1013904223u;
        c = char(graine >> 24);
    }
    // The flood ends on a null byte, which must be kept and shown as 00 and not be taken for the
    // end of a text.
    flot[flot.size() - 1] = '\x00';
    // The pty holds only a few KiB: feed it from the event loop as the program drains it.
    qsizetype envoye = 0;
    QTimer pompe;
    connect(&pompe, &QTimer::timeout, [&] {
        // Writes blocks of up to 4096 bytes until one is not taken, then returns to the event loop
        // so that the window can read. "envoye" moves by what was really written, so the next tick
        // resumes at the right byte after a partial write.
        while (envoye < flot.size()) {
            const ssize_t n = ::write(f.pty->maitre(), flot.constData() + envoye,
                                      size_t(std::min<qsizetype>(4096, flot.size() - envoye)));
            if (n <= 0)
                break;
            envoye += n;
        }
    });
    // With an interval of 0 the timer fires each time the event loop has nothing else waiting, so
    // writing and reading take turns.
    pompe.start(0);
    const QString attendu =
        QLatin1Char(' ') + QString::fromLatin1(flot.right(4).toHex(' ').toUpper());
    QTRY_COMPARE_WITH_TIMEOUT(f.feuille.ui().V24(1)->text(), attendu, 30000);
    // Rules out a match by chance halfway through: the text counts only if the whole flood has
    // been sent.
    QCOMPARE(envoye, flot.size());
    // The monitor keeps four bytes and no more, so a flood does not make it grow.
    QCOMPARE(f.feuille.etat().moniteur.Recu(), flot.right(4));
    // Also checks that the row for a window never activated really ran without activation.
    QCOMPARE(f.feuille.isActiveWindow(), !jamaisActivee);
}

// A box that speaks of the line goes when the line's state moves on, and only one at a
// time; the status bar tells each state, with whoever holds the line.
void TestFeuille1::uneBoiteSurLaLigne()
{
    Fenetre f;
    QVERIFY(f.activer());
    // Builds the whole status line around a state. The device path in it is the one PortTemoin
    // reports when the test sets none.
    const auto ligne = [](const QString& etat) {
        return QStringLiteral("COM1 : %1 — /dev/ttyTEMOIN, 300 Bd 8N1").arg(etat);
    };
    // Gives an empty text unless exactly one box is open, so a comparison fails both when the box
    // is missing and when an old one has stayed beside the new one.
    const auto texteSeul = [] {
        const QList<QMessageBox*> boites = boitesOuvertes();
        return boites.size() == 1 ? boites.at(0)->text() : QString();
    };
    f.port.refuser(QStringLiteral("refus"));
    QCOMPARE(texteSeul(), QStringLiteral("refus"));
    f.port.perdre(QStringLiteral("perte"));
    // The box about the loss takes the place of the one about the refusal instead of joining it.
    QCOMPARE(texteSeul(), QStringLiteral("perte"));
    QCOMPARE(f.feuille.etatLigne(), ligne(QStringLiteral("perdu, en attente du retour du "
                                                         "périphérique")));
    // The device is back but another program holds it: the line is still lost, and the bar adds
    // the reason and the holder given with the state.
    f.port.attendre(EtatLigne::Occupe, QStringLiteral("minicom (PID 1234)"));
    QCOMPARE(f.feuille.etatLigne(),
             ligne(QStringLiteral("perdu ; revenu, mais déjà utilisé par minicom (PID 1234) : "
                                  "en attente qu'il le libère")));
    // Another holder, the same state: the bar names the new one.
    f.port.attendre(EtatLigne::Occupe, QStringLiteral("picocom (PID 99)"));
    QCOMPARE(f.feuille.etatLigne(),
             ligne(QStringLiteral("perdu ; revenu, mais déjà utilisé par picocom (PID 99) : "
                                  "en attente qu'il le libère")));
    // This state comes with no detail, and the text must read well without one.
    f.port.attendre(EtatLigne::SansDroits, QString());
    QCOMPARE(f.feuille.etatLigne(),
             ligne(QStringLiteral("perdu ; revenu, mais accès refusé : en attente des droits")));
    f.port.attendre(EtatLigne::Refuse, QStringLiteral("pas un port série"));
    QCOMPARE(f.feuille.etatLigne(),
             ligne(QStringLiteral("perdu ; revenu, mais refusé (pas un port série) : en "
                                  "attente")));
    f.port.retrouver(QStringLiteral("retour"));
    QVERIFY(boitesOuvertes().isEmpty());
    QCOMPARE(f.feuille.etatLigne(), ligne(QStringLiteral("rouvert")));

    // Back, the line takes clicks again: a refusal before the return does not outlive it.
    f.port.refuser(QStringLiteral("refus"));
    f.port.retrouver(QStringLiteral("retour"));
    QVERIFY(boitesOuvertes().isEmpty());
    f.feuille.ui().UpDown(0)->click();
    // The click after the return writes its frame; it is the only one in this test, so the count
    // is 1.
    QCOMPARE(f.port.ecrits.size(), 1);
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// after it because a Q_OBJECT class defined in a .cpp needs its generated code in the same unit.
QTEST_MAIN(TestFeuille1)
#include "tst_feuille1.moc"
