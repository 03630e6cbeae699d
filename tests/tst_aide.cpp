// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "OutilsFenetres.h"
#include "PortTemoin.h"
#include "app/Feuille1.h"
#include "help/FeuilleAide.h"
#include "help/TexteAide.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace volet;

namespace {

// The help window, once the window has made it.
FeuilleAide* feuilleAide()
{
    // This list also holds hidden windows, so a help window that was closed is still found; that
    // is why callers test isVisible() separately.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* aide = qobject_cast<FeuilleAide*>(w))
            return aide;
    return nullptr;
}

// A window whose executable lives in a fresh folder, so its help file is ours to write.
struct Fenetre {
    // The order of these members matters: the folder and the port are built before the window,
    // whose initialiser uses both, and are destroyed after it.
    QTemporaryDir dossier;
    PortTemoin port;
    Feuille1 feuille;
    Fenetre()
        : feuille(port, {}, dossier.filePath(QStringLiteral("volet")))
    {
        // A failed QVERIFY would only leave this constructor and let the test go on with a
        // half-ready window; qFatal ends the run instead.
        if (!feuille.Form_Load())
            qFatal("Form_Load");
        feuille.show();
    }
    void ecrireAide(const QByteArray& contenu)
    {
        // Writes at the path the window itself looks in. Opening truncates, so a second call
        // replaces the text, and the file is flushed and closed when f goes out of scope, before
        // choisir() can read it.
        QFile f(feuille.etat().FichierAide);
        if (!f.open(QIODevice::WriteOnly) || f.write(contenu) != contenu.size())
            qFatal("écriture de l'aide");
    }
    void choisir(int index)
    {
        // The menu entries are found by object name, "Aide(0)" for the help file and "Aide(1)" for
        // the about box.
        feuille.findChild<QAction*>(QStringLiteral("Aide(%1)").arg(index))->trigger();
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here, except that cleanup() runs after each
// of them and fichiersEtranges_data() supplies the rows of fichiersEtranges().
class TestAide : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void aideDeuxFois();
    void fenetreAide();
    void aideLivree();
    void fichierAbsent();
    void fichiersEtranges_data();
    void fichiersEtranges();
    void texteBrut();
    void aPropos();
    void uneBoiteParCause();
};

void TestAide::cleanup()
{
    // Runs after every data row too, even a failed one, so that a box left open does not add to
    // the next test's counts.
    for (QMessageBox* b : boitesOuvertes())
        b->close();
}

void TestAide::aideDeuxFois()
{
    Fenetre f;
    f.ecrireAide("a\r\nb\r\n");
    f.choisir(0);
    FeuilleAide* aide = feuilleAide();
    QVERIFY(aide);
    QVERIFY(aide->isVisible());
    // The two views of one text differ: texte() ends each line with LF CR, so "a\r\n" comes back
    // as "a\n\r", while the widget shows a single line break.
    QCOMPARE(aide->texte(), QStringLiteral("a\n\rb\n\r"));
    QCOMPARE(aide->ZoneHelp()->toPlainText(), QStringLiteral("a\nb\n"));

    aide->close();
    // New contents, so that the comparison below fails if the window shows what it read the first
    // time.
    f.ecrireAide("c\r\n");
    f.choisir(0);
    QCOMPARE(feuilleAide(), aide); // the same window, filled again
    QVERIFY(aide->isVisible());
    QCOMPARE(aide->texte(), QStringLiteral("c\n\r"));
    // Not modal: the main window still takes its clicks.
    QVERIFY(!aide->isModal());
    QTest::mouseClick(f.feuille.ui().UpDown(0), Qt::LeftButton);
    // The opening frame, shown by the main window while the help window is still up.
    QCOMPARE(f.feuille.ui().V24(0)->text(), QStringLiteral("0D 4F 31 0A"));
}

void TestAide::fenetreAide()
{
    Fenetre f;
    f.ecrireAide("x");
    f.choisir(0);
    FeuilleAide* aide = feuilleAide();
    QVERIFY(QTest::qWaitForWindowExposed(aide));
    QCOMPARE(aide->windowTitle(), QStringLiteral("Aide pour le programme de gestion de volets"));
    // Sizes are in twips, 15 to a pixel at 96 dpi: 9135 / 15 = 609 and 3195 / 15 = 213.
    QCOMPARE(aide->size() * 15, QSize(9135, 3195));
    QCOMPARE(aide->minimumSize(), aide->maximumSize()); // fixed
    const Qt::WindowFlags drapeaux = aide->windowFlags();
    QVERIFY(drapeaux & Qt::WindowCloseButtonHint);
    QVERIFY(!(drapeaux & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(aide->ZoneHelp()->geometry(), QRect(0, 8, 609, 201));
}

// The help file the program ships, beside it, as the window shows it: true of the choice of
// COM1, and in lines that need no alignment (the window's font is proportional).
void TestAide::aideLivree()
{
    const QString chemin = QFileInfo(qEnvironmentVariable("VOLET_EXE"))
                               .dir()
                               .filePath(QStringLiteral("voletAide.TXT"));
    const std::optional<QString> texte = lireFichierAide(chemin);
    // Checked before the loops below dereference it; on failure the path is printed.
    QVERIFY2(texte, qPrintable(chemin));
    for (const char* dit :
         {"VOLET_COM1", "~/.config/volet/volet.conf", "COM1=", "n'est pas la console du système",
          "ne prend jamais de lui-même la console du système", "ls /dev/serial/by-id/",
          "même sous un autre nom", "JOURNAL=", "volet --diagnostic"})
        QVERIFY2(texte->contains(QString::fromUtf8(dit)), dit);
    QVERIFY(!texte->contains(QStringLiteral("sous le même nom")));
    // Matches two or more spaces between visible characters: "a  b" is refused, while indentation
    // at the start of a line passes.
    static const QRegularExpression kAlignement(QStringLiteral("\\S  +\\S"));
    for (const QString& ligne : texte->split(QLatin1Char('\n')))
        QVERIFY2(!kAlignement.match(ligne).hasMatch(), qPrintable(ligne));
}

void TestAide::fichierAbsent()
{
    Fenetre f;
    QSignalSpy messages(&f.feuille, &Feuille1::messageAffiche);
    // No ecrireAide() before this: the folder is fresh, so the help file does not exist.
    f.choisir(0);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(boitesOuvertes().size(), 1);
    QMessageBox* b = boitesOuvertes().at(0);
    QCOMPARE(b->text(), QStringLiteral("le fichier d'aide ") + f.feuille.etat().FichierAide +
                            QStringLiteral(" n'existe pas"));
    QCOMPARE(b->windowTitle(), QStringLiteral("Commande de volet (COM1 300 Bds)"));
    QCOMPARE(b->icon(), QMessageBox::Critical);
    QCOMPARE(b->buttons().size(), 1);
    QCOMPARE(b->standardButtons(), QMessageBox::Ok);
    // The search covers the whole application, so a help window left behind by an earlier test
    // would fail this as well.
    QVERIFY(!feuilleAide());
}

void TestAide::fichiersEtranges_data()
{
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QString>("debutAffiche");
    QTest::addColumn<QString>("finAffichee");
    const QString finLignes = QStringLiteral("\n[…] Le fichier d'aide dépasse 20000 lignes : la "
                                             "suite n'est pas affichée.\n");
    QTest::newRow("vide") << QByteArray() << QString() << QString();
    QTest::newRow("rien que des CR")
        << QByteArray("\r\r\r") << QStringLiteral("\n\n\n") << QStringLiteral("\n\n\n");
    // The length is given because a QByteArray built from the bare literal would stop at the NUL.
    // That byte is expected on screen as the visible symbol U+2400.
    QTest::newRow("octets nuls") << QByteArray("a\0b\r\n", 5) << QString::fromUtf16(u"a\u2400b\n")
                                 << QString::fromUtf16(u"a\u2400b\n");
    QByteArray gros;
    // Each row is shorter than 64 bytes, so the last one added cannot take the file over the cap.
    // Rows count from 0, hence "ligne 19999" as the last of 20000 shown.
    for (int i = 0; gros.size() < kTailleMaxAide - 64; ++i)
        gros += "ligne " + QByteArray::number(i) + " du fichier d'aide\r\n";
    QTest::newRow("presque 4 Mio") << gros << QStringLiteral("ligne 0 du fichier d'aide\nligne 1 ")
                                   << QStringLiteral("ligne 19999 du fichier d'aide") + finLignes;
    // Exactly at the cap, which is still accepted. One byte is one character here, so the notice's
    // count is the plain difference of the two constants.
    QTest::newRow("une seule ligne de 4 Mio")
        << QByteArray(kTailleMaxAide, 'x') << QString(kLongueurLigneAffichee, QLatin1Char('x'))
        << QStringLiteral("[…] (ligne coupée : %1 caractères de plus ne sont pas affichés)\n")
               .arg(kTailleMaxAide - kLongueurLigneAffichee);
    // The most lines a file under the size cap can hold: the view shows the first ones.
    QTest::newRow("4 Mio de CR") << QByteArray(kTailleMaxAide, '\r') << QStringLiteral("\n\n")
                                 << finLignes;
    QTest::newRow("4 Mio de LF") << QByteArray(kTailleMaxAide, '\n') << QStringLiteral("\n\n")
                                 << finLignes;
}

void TestAide::fichiersEtranges()
{
    QFETCH(QByteArray, contenu);
    QFETCH(QString, debutAffiche);
    QFETCH(QString, finAffichee);
    Fenetre f;
    f.ecrireAide(contenu);
    QElapsedTimer horloge;
    horloge.start();
    f.choisir(0);
    FeuilleAide* aide = feuilleAide();
    QVERIFY(aide && aide->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(aide));
    // The time is only logged, so a slow machine does not fail the test.
    qInfo("aide affichée en %lld ms", horloge.elapsed());
    const QString affiche = aide->ZoneHelp()->toPlainText();
    QVERIFY(affiche.startsWith(debutAffiche));
    QVERIFY2(affiche.endsWith(finAffichee), qPrintable(affiche.right(200)));
    // The two extra blocks are the notice's own line and the empty block after its final line
    // break.
    QVERIFY(aide->ZoneHelp()->blockCount() <= kLignesAffichees + 2);
    QCOMPARE(aide->size() * 15, QSize(9135, 3195));
    // True of the two large rows that contain LF; the single long line and the CR-only file have
    // none.
    if (contenu.size() > 1024 * 1024 && contenu.contains('\n')) {
        // Taller than the window: the text scrolls to its last line.
        QScrollBar* barre = aide->ZoneHelp()->verticalScrollBar();
        QVERIFY(barre->maximum() > 0);
    }
}

// Markup in the help file, or in the folder's name, shows as the characters it is.
void TestAide::texteBrut()
{
    Fenetre f;
    f.ecrireAide("<img src=\"x.png\"><a href=\"http://x\">lien</a>\r\n");
    f.choisir(0);
    QCOMPARE(feuilleAide()->ZoneHelp()->toPlainText(),
             QStringLiteral("<img src=\"x.png\"><a href=\"http://x\">lien</a>\n"));

    QTemporaryDir racine;
    const QString dossier = racine.filePath(QStringLiteral("<b>gras</b>"));
    // The slash in "</b>" makes this two nested folders, "<b>gras<" and "b>", so mkpath is needed
    // to create both.
    QVERIFY(QDir().mkpath(dossier));
    PortTemoin port;
    // Built by hand because Fenetre chooses its own folder. No help file is written there, so the
    // choice below brings up the error box that names the path.
    Feuille1 feuille(port, {}, dossier + QStringLiteral("/volet"));
    QVERIFY(feuille.Form_Load());
    feuille.findChild<QAction*>(QStringLiteral("Aide(0)"))->trigger();
    QCOMPARE(boitesOuvertes().size(), 1);
    QCOMPARE(boitesOuvertes().at(0)->textFormat(), Qt::PlainText);
    QVERIFY(boitesOuvertes().at(0)->text().contains(QStringLiteral("<b>gras</b>/voletAide.TXT")));
}

void TestAide::aPropos()
{
    Fenetre f;
    f.choisir(1);
    QCOMPARE(boitesOuvertes().size(), 1);
    QMessageBox* b = boitesOuvertes().at(0);
    QCOMPARE(b->icon(), QMessageBox::Information);
    QCOMPARE(b->windowTitle(), QCoreApplication::applicationName());
    QCOMPARE(b->text(),
             QStringLiteral("volet " VOLET_VERSION " — commande de volet roulant RS-232"));
    // One line at 96 dpi, on a screen 800 pixels wide: the box wraps its text beyond half
    // of that.
    QVERIFY(QTest::qWaitForWindowExposed(b));
    // The one-line expectation below is stated for this resolution, so another one fails here
    // first, with a clearer cause.
    QCOMPARE(b->logicalDpiY(), 96);
    // The object name Qt gives to a message box's text label.
    auto* texte = b->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(texte);
    const QFontMetrics fm(texte->font());
    // Lays the text out again in the label's own width: a wrapped text would come out taller than
    // one line of the font.
    const QRect trace = fm.boundingRect(texte->contentsRect(), Qt::TextWordWrap, texte->text());
    QCOMPARE(trace.height(), fm.height());
    QVERIFY(fm.horizontalAdvance(texte->text()) <= texte->contentsRect().width());
}

// Each box once, however often it is asked for: asked again, it comes to the front. They
// stay non-modal: the window still closes, and takes them down with it.
void TestAide::uneBoiteParCause()
{
    Fenetre f;
    QSignalSpy messages(&f.feuille, &Feuille1::messageAffiche);
    // Each entry is chosen twice, and only the first choice of each pair may send a message. With
    // no help file written, entry 0 gives the error box.
    for (int index : {0, 0, 1, 1})
        f.choisir(index);
    QCOMPARE(messages.count(), 2);
    const QList<QMessageBox*> boites = boitesOuvertes();
    QCOMPARE(boites.size(), 2);
    for (QMessageBox* boite : boites) {
        QCOMPARE(boite->windowModality(), Qt::NonModal);
        // The main window is made active first; otherwise the box could already be in front, and
        // the check below would prove nothing.
        QVERIFY(activer(f.feuille));
        f.choisir(boite->icon() == QMessageBox::Critical ? 0 : 1);
        // Activation goes through the window system and may arrive late, so it is polled for.
        QTRY_COMPARE(QApplication::activeWindow(), boite);
        // The same pointers in the same order: no box was replaced or added.
        QCOMPARE(boitesOuvertes(), boites);
    }
    QCOMPARE(messages.count(), 2);

    QSignalSpy fin(&f.feuille, &Feuille1::finDemandee);
    QVERIFY(f.feuille.close());
    QCOMPARE(fin.count(), 1);
    QVERIFY(boitesOuvertes().isEmpty());
}

// Creates the QApplication that widgets need, then runs the slots.
QTEST_MAIN(TestAide)
#include "tst_aide.moc"
