// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "InterfaceFeuille1.h"

#include "common/Twips.h"
#include "controls/Affichage.h"
#include "controls/Cadre.h"
#include "controls/Image.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

namespace volet {

namespace {

QString depuisUtf8(const char* texte) { return texte ? QString::fromUtf8(texte) : QString(); }

GeometrieTwips geometrie(const FicheControle& f) { return {f.left, f.top, f.width, f.height}; }

// UpDown(0) to (2) are the first shutter's buttons, (4) to (6) the second's.
int numeroVolet(int indexUpDown) { return indexUpDown / 4 + 1; }

// The alpha byte of `fond` is dropped, since fromRgb always gives an opaque colour. Without
// auto-fill, a plain child widget would leave its parent's background showing and the palette
// change unseen.
void colorer(QWidget& w, quint32 fond)
{
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(fond));
    w.setPalette(pal);
    w.setAutoFillBackground(true);
}

} // namespace

// To be called once, since it appends to m_poses and m_ordreTabulation. The widgets belong to the
// window through Qt's parent chain, so nothing here deletes them.
void InterfaceFeuille1::construire(QMainWindow* fenetre)
{
    fenetre->setObjectName(QStringLiteral("Feuille1"));
    auto* client = new QWidget(fenetre);
    fenetre->setCentralWidget(client);
    // The table's order also matters for lookups: a V24 record needs its RS232 frame already made.
    // Each pose keeps the address of its record, so the table must outlive this object.
    for (const FicheControle& fiche : disposition()) {
        const Pose pose = creer(fiche, client);
        QWidget* w = pose.controle;
        w->setObjectName(
            QStringLiteral("%1(%2)").arg(QLatin1String(texteNom(fiche.nom))).arg(fiche.index));
        if (fiche.infobulle)
            w->setToolTip(depuisUtf8(fiche.infobulle));
        if (fiche.fond)
            colorer(*w, *fiche.fond);
        // An explicit hide outlasts the showing of the window, and premierDansOrdreTabulation
        // relies on that flag before the window is up.
        w->setVisible(fiche.visible);
        m_poses.push_back(pose);
    }
    appliquerEchelle();

    // Focus is chained pair by pair, each control after the one before it; the first has no
    // predecessor to be tied to.
    for (const Place& p : ordreTabulation()) {
        QWidget* w = poseDe(p.nom, p.index);
        if (!m_ordreTabulation.empty())
            QWidget::setTabOrder(m_ordreTabulation.back(), w);
        m_ordreTabulation.push_back(w);
    }
    fenetre->setWindowIcon(QIcon(Picture1(2)->image()));

    Timer1.setObjectName(QStringLiteral("Timer1"));
    // A coarse timer, Qt's default, may be off by 5 %, or 2.5 ms on this 50 ms period.
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(kPeriodeTimer);

    FF = fenetre->menuBar()->addMenu(QStringLiteral("Fichier"));
    FF->setObjectName(QStringLiteral("FF"));
    // A separator that leads a menu is collapsed unless told otherwise; kept, the style
    // draws it over the menu's top edge, where it cannot be seen: it gets room of its own.
    FF->setSeparatorsCollapsible(false);
    FF->setStyleSheet(QStringLiteral(
        "QMenu::separator { height: 1px; margin: 3px 5px; background: palette(mid); }"));
    zz = FF->addSeparator();
    zz->setObjectName(QStringLiteral("zz"));
    QQ = FF->addAction(QStringLiteral("Quitter"));
    QQ->setObjectName(QStringLiteral("QQ"));

    AA = fenetre->menuBar()->addMenu(QStringLiteral("?"));
    AA->setObjectName(QStringLiteral("AA"));
    const QString legendes[] = {QStringLiteral("Aide"), QStringLiteral("A propos")};
    // The indices are the ones Feuille1::Aide_Click tests: 0 opens the help text, 1 the "A propos"
    // box.
    for (int index = 0; index < 2; ++index) {
        Aide.poser(index, AA->addAction(legendes[index]));
        Aide(index)->setObjectName(QStringLiteral("Aide(%1)").arg(index));
    }

    // It never widens the window: its tooltip has it all.
    etatJournal = new QLabel(fenetre);
    etatJournal->setObjectName(QStringLiteral("etatJournal"));
    etatJournal->setTextFormat(Qt::PlainText);
    etatJournal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fenetre->statusBar()->addWidget(etatJournal, 1);
    etatJournal->hide();

    // The client area keeps the layout's size: the window grows by the bars.
    fenetre->resize(twipsEnPixels(kLargeurClientTwips, fenetre->logicalDpiX()),
                    twipsEnPixels(kHauteurClientTwips, fenetre->logicalDpiY()) +
                        fenetre->menuBar()->sizeHint().height() +
                        fenetre->statusBar()->sizeHint().height());
}

// The one place that knows which kind of control each name of the layout is.
InterfaceFeuille1::Pose InterfaceFeuille1::creer(const FicheControle& fiche, QWidget* client)
{
    const QString legende = depuisUtf8(fiche.legende);
    const int index = fiche.index;
    // The frame fills both pointers of the pose, so that appliquerEchelle leaves the placing to
    // the frame itself.
    const auto cadre = [&](Groupe<Cadre, 2>& groupe) -> Pose {
        auto* c = new Cadre(legende, geometrie(fiche), client);
        groupe.poser(index, c);
        return {&fiche, c, c};
    };
    switch (fiche.nom) {
    case Nom::Volet: return cadre(Volet);
    case Nom::Frame1: return cadre(Frame1);
    case Nom::RS232: return cadre(RS232);
    case Nom::V24: {
        // The display is a child of its frame, so its record's position counts from that frame and
        // not from the client area.
        Cadre* dans = RS232(fiche.indexCadre);
        auto* affichage = new Affichage(legende, dans);
        affichage->setAccessibleName(dans->title());
        V24.poser(index, affichage);
        return {&fiche, affichage};
    }
    case Nom::Picture1: {
        auto* image = new Image(QString::fromLatin1(fiche.image), client);
        // A picture that takes its image's size is named as the program's icon; the others are
        // numbered from 1, so index 0 reads "Photo du volet 1".
        image->setAccessibleName(fiche.ajusteAImage
                                     ? QStringLiteral("Icône du programme")
                                     : QStringLiteral("Photo du volet %1").arg(index + 1));
        Picture1.poser(index, image);
        return {&fiche, image, nullptr, fiche.ajusteAImage ? image : nullptr};
    }
    case Nom::UpDown: {
        auto* bouton = new QPushButton(legende, client);
        // Said for each button, since both shutters have the same three, and the stop
        // buttons' tooltip names the closing.
        static const QString kDescriptions[] = {QStringLiteral("Bouton d'ouverture"),
                                                QStringLiteral("Bouton de fermeture"),
                                                QStringLiteral("Bouton d'arrêt")};
        bouton->setAccessibleName(
            QStringLiteral("%1 du volet %2").arg(legende).arg(numeroVolet(index)));
        // Both shutters share the three texts: indices 0 and 4 give the opening, 2 and 6 the stop.
        // Index 3 must stay out of the table, as it would read past the array.
        bouton->setAccessibleDescription(kDescriptions[index % 4]);
        UpDown.poser(index, bouton);
        return {&fiche, bouton};
    }
    case Nom::Command1:
        Command1 = new QPushButton(legende, client);
        // Qt presses a default button by itself only in a QDialog; in this main window
        // Feuille1::keyPressEvent does it on Enter.
        Command1->setDefault(true);
        return {&fiche, Command1};
    }
    // Reached only by a name without a case above: a new kind of control in the table needs its
    // own case here.
    qFatal("genre de contrôle inconnu : %d", int(fiche.nom));
}

// A linear search through the poses. A missing control ends the program rather than giving null,
// so construire can use the result unchecked.
QWidget* InterfaceFeuille1::poseDe(Nom nom, int index) const
{
    for (const Pose& p : m_poses)
        if (p.fiche->nom == nom && p.fiche->index == index)
            return p.controle;
    qFatal("pas de contrôle %s(%d) dans la fenêtre", texteNom(nom), index);
}

// Runs at the end of construire's loop and again when the window changes screen. It starts from
// the twips of the records and not from the current pixels, so rounding does not build up over
// several calls.
void InterfaceFeuille1::appliquerEchelle() const
{
    for (const Pose& p : m_poses) {
        if (p.cadre) {
            p.cadre->appliquerEchelle();
            continue;
        }
        placerEnTwips(*p.controle, geometrie(*p.fiche), float(p.fiche->height));
        // Has to follow the placing, which sets the record's width and height; the picture's own
        // size then replaces them and the position stays.
        if (p.imageAjustee)
            p.imageAjustee->resize(p.imageAjustee->tailleImage());
    }
}

// Each lower() goes beneath everything before it, so the calls leave Frame1(1) at the very bottom,
// then Frame1(0), Picture1(1) and Picture1(0). Picture1(2) keeps its place.
void InterfaceFeuille1::renvoyerAuFond() const
{
    Picture1(0)->lower();
    Picture1(1)->lower();
    Frame1(0)->lower();
    Frame1(1)->lower();
}

// Form_Load asks before the window is shown, when isVisible() would be false for every control;
// isVisibleTo tells what will show once the window does. With all of them hidden the result is
// null and the caller sets no focus.
QWidget* InterfaceFeuille1::premierDansOrdreTabulation(const QWidget* fenetre) const
{
    for (QWidget* w : m_ordreTabulation)
        if (w->isVisibleTo(fenetre))
            return w;
    return nullptr;
}

} // namespace volet
