// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Feuille1.h"

#include "app/InitVar.h"
#include "common/Disposition.h"
#include "common/Entier16.h"
#include "common/Twips.h"
#include "help/FeuilleAide.h"
#include "help/TexteAide.h"
#include "shutter/Trame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QWindow>

#include <cstdio>

namespace volet {

namespace {

QString depuisUtf8(const char* texte) { return texte ? QString::fromUtf8(texte) : QString(); }

GeometrieTwips geometrie(const Controle& c) { return {c.left, c.top, c.width, c.height}; }

// UpDown(0) to (2) are the first shutter's buttons, (4) to (6) the second's.
int numeroVolet(int indexUpDown) { return indexUpDown / 4 + 1; }

// One line on standard error, where a technician running the program from a terminal sees it.
void ecrireSurErreur(const QString& message)
{
    std::fprintf(stderr, "volet : %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

void colorer(QWidget& w, quint32 fond)
{
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(fond));
    w.setPalette(pal);
    w.setAutoFillBackground(true);
}

} // namespace

Feuille1::Feuille1(PortSerie& port, QStringList arguments, QString cheminExecutable,
                   QWidget* parent)
    : QMainWindow(parent)
    , m_port(port)
    , m_arguments(std::move(arguments))
    , m_cheminExecutable(std::move(cheminExecutable))
{
    setObjectName(QStringLiteral("Feuille1"));
    setCentralWidget(new QWidget(this));
    creerControles();
    setWindowIcon(QIcon(m_Picture1(2)->image()));
    creerMenus();
    // Below the client area, which keeps its size: the window grows by the bar.
    m_etatLigne = new LigneEtat(this);
    m_etatLigne->setObjectName(QStringLiteral("etatLigne"));
    statusBar()->addWidget(m_etatLigne, 1);
    statusBar()->setSizeGripEnabled(false);
    resize(twipsEnPixels(kLargeurClientTwips, logicalDpiX()),
           twipsEnPixels(kHauteurClientTwips, logicalDpiY()) + menuBar()->sizeHint().height() +
               statusBar()->sizeHint().height());

    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    m_Timer1.setTimerType(Qt::PreciseTimer);
    m_Timer1.setInterval(kPeriodeTimer);
    connect(&m_Timer1, &QTimer::timeout, this, &Feuille1::Timer1_Timer);
    m_Timer1.start();

    connect(&m_port, &PortSerie::portPerdu, this, &Feuille1::surPortPerdu);
    connect(&m_port, &PortSerie::portRetrouve, this, &Feuille1::surPortRetrouve);
    connect(&m_port, &PortSerie::emissionRefusee, this, &Feuille1::afficherBoiteLigne);
    connect(&m_port, &PortSerie::etatLigneChange, this, &Feuille1::afficherEtatLigne);
    connect(&m_port, &PortSerie::avertissement, this, &ecrireSurErreur);

    // Shown only when the journal fails; it never widens the window, the tooltip has it all.
    m_etatJournal = new QLabel(this);
    m_etatJournal->setObjectName(QStringLiteral("etatJournal"));
    m_etatJournal->setTextFormat(Qt::PlainText);
    m_etatJournal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(m_etatJournal, 1);
    m_etatJournal->hide();
    connect(&m_journal, &Journal::echec, this, &Feuille1::signalerJournal);
}

Feuille1::~Feuille1() = default;

// Each control is made from its row of the layout, and what it does is wired here.
void Feuille1::creerControles()
{
    QWidget* client = centralWidget();
    for (const Controle& c : disposition()) {
        const QString legende = depuisUtf8(c.legende);
        const int index = c.index;
        QWidget* w = nullptr;
        switch (c.nom) {
        case Nom::Volet:
            m_Volet.poser(index, new Cadre(legende, geometrie(c), client));
            w = m_Volet(index);
            break;
        case Nom::Frame1:
            m_Frame1.poser(index, new Cadre(legende, geometrie(c), client));
            w = m_Frame1(index);
            break;
        case Nom::RS232: {
            auto* cadre = new Cadre(legende, geometrie(c), client);
            connect(new Clic(cadre), &Clic::clique, this, [this, index] { RS232_Click(index); });
            m_RS232.poser(index, cadre);
            w = cadre;
            break;
        }
        case Nom::V24: {
            auto* label = new Affichage(legende, m_RS232(c.indexCadre));
            label->setAccessibleName(m_RS232(c.indexCadre)->title());
            connect(new Clic(label), &Clic::clique, this, [this, index] { V24_Click(index); });
            m_V24.poser(index, label);
            w = label;
            break;
        }
        case Nom::Picture1: {
            auto* image = new Image(QString::fromLatin1(c.image), client);
            image->setAccessibleName(c.ajusteAImage
                                         ? QStringLiteral("Icône du programme")
                                         : QStringLiteral("Photo du volet %1").arg(index + 1));
            m_Picture1.poser(index, image);
            w = image;
            break;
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
            bouton->setAccessibleDescription(kDescriptions[index % 4]);
            connect(bouton, &QPushButton::clicked, this, [this, index] { UpDown_Click(index); });
            m_UpDown.poser(index, bouton);
            w = bouton;
            break;
        }
        case Nom::Command1:
            m_Command1 = new QPushButton(legende, client);
            m_Command1->setDefault(true);
            connect(m_Command1, &QPushButton::clicked, this, &Feuille1::Command1_Click);
            w = m_Command1;
            break;
        }
        w->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(texteNom(c.nom))).arg(index));
        if (c.infobulle)
            w->setToolTip(depuisUtf8(c.infobulle));
        if (c.fond)
            colorer(*w, *c.fond);
        w->setVisible(c.visible);
    }
    appliquerEchelle();

    QWidget* precedent = nullptr;
    for (const Place& p : ordreTabulation()) {
        QWidget* w = controle(p.nom, p.index);
        if (precedent)
            setTabOrder(precedent, w);
        precedent = w;
    }
}

QWidget* Feuille1::controle(Nom nom, int index) const
{
    switch (nom) {
    case Nom::Volet: return m_Volet(index);
    case Nom::Frame1: return m_Frame1(index);
    case Nom::Picture1: return m_Picture1(index);
    case Nom::UpDown: return m_UpDown(index);
    case Nom::RS232: return m_RS232(index);
    case Nom::V24: return m_V24(index);
    case Nom::Command1: return m_Command1;
    }
    return nullptr;
}

void Feuille1::appliquerEchelle()
{
    // A frame keeps the height it was given, which may not be the layout's.
    for (const Controle& c : disposition()) {
        switch (c.nom) {
        case Nom::Volet: m_Volet(c.index)->appliquerEchelle(); break;
        case Nom::Frame1: m_Frame1(c.index)->appliquerEchelle(); break;
        case Nom::RS232: m_RS232(c.index)->appliquerEchelle(); break;
        case Nom::Picture1: {
            Image* image = m_Picture1(c.index);
            placerEnTwips(*image, geometrie(c), float(c.height));
            if (c.ajusteAImage)
                image->resize(image->tailleImage());
            break;
        }
        default: placerEnTwips(*controle(c.nom, c.index), geometrie(c), float(c.height)); break;
        }
    }
}

void Feuille1::creerMenus()
{
    QMenu* FF = menuBar()->addMenu(QStringLiteral("Fichier"));
    FF->setObjectName(QStringLiteral("FF"));
    FF->setSeparatorsCollapsible(false);
    QAction* zz = FF->addSeparator();
    zz->setObjectName(QStringLiteral("zz"));
    QAction* QQ = FF->addAction(QStringLiteral("Quitter"));
    QQ->setObjectName(QStringLiteral("QQ"));
    connect(QQ, &QAction::triggered, this, &Feuille1::QQ_Click);

    QMenu* AA = menuBar()->addMenu(QStringLiteral("?"));
    AA->setObjectName(QStringLiteral("AA"));
    const QString legendes[] = {QStringLiteral("Aide"), QStringLiteral("A propos")};
    for (int index = 0; index < 2; ++index) {
        QAction* Aide = AA->addAction(legendes[index]);
        Aide->setObjectName(QStringLiteral("Aide(%1)").arg(index));
        connect(Aide, &QAction::triggered, this, [this, index] { Aide_Click(index); });
    }
}

FeuilleAide* Feuille1::Feuille_Aide() const { return m_Feuille_Aide.get(); }

// ---- start-up

std::optional<QString> Feuille1::Form_Load()
{
    const auto pleine = arrondiEntier16(Volet(0)->hauteur());
    if (!pleine)
        return messageDepassement(Volet(0)->hauteur());
    m_mouvement.HauteurPleine[0] = *pleine;
    m_Titre = QString::fromUtf8(kTitre);
    setWindowTitle(m_Titre);
    InitVar();
    if (m_ModeEssai > 0)
        m_Command1->setVisible(true);
    // The window opens with the focus on the first control of the focus order it shows.
    for (const Place& p : ordreTabulation()) {
        QWidget* w = controle(p.nom, p.index);
        if (w->isVisibleTo(this)) {
            w->setFocus();
            break;
        }
    }

    if (const EchecPort echec = InitPort(kNumeroPort, QLatin1String(kVitesse))) {
        const QString erreur = texteEchec(echec);
        m_journal.evenement(erreur);
        return erreur;
    }
    return std::nullopt;
}

EchecPort Feuille1::InitPort(qint16 port, const QString& vitesse)
{
    return initialiserPort(m_port, port, vitesse);
}

void Feuille1::InitVar()
{
    m_ModeEssai = positionMotEssai(m_arguments);
    m_FichierAide = cheminFichierAide(m_cheminExecutable);
}

void Feuille1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void Feuille1::Form_Activate()
{
    Picture1(0)->lower();
    Picture1(1)->lower();
    Frame1(0)->lower();
    Frame1(1)->lower();
    if (m_receptionDemarree)
        return;
    m_receptionDemarree = true;
    // The pass runs whenever the port has bytes ready, and once now for what came before.
    connect(&m_port, &PortSerie::donneesRecues, this, &Feuille1::passeReception);
    passeReception();
    if (QWindow* fenetre = windowHandle()) {
        connect(fenetre, &QWindow::screenChanged, this, [this] { appliquerEchelle(); });
    }
}

// ---- the ways out

bool Feuille1::Termine()
{
    // Errors are ignored, the way out goes on; what the line did not take is still said.
    const bool ouvert = m_port.portOpen();
    if (const EchecPort reste = m_port.setPortOpen(false))
        ecrireSurErreur(texteEchec(reste));
    if (ouvert)
        m_journal.fermeture(
            QStringLiteral("COM%1 : %2").arg(kNumeroPort).arg(m_port.peripherique()),
            m_port.octetsAbandonnes());
    return true;
}

void Feuille1::finir(int code)
{
    if (m_fini)
        return;
    m_fini = true;
    m_Timer1.stop();
    // Every way out takes the boxes down with the window.
    for (QMessageBox* boite : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        boite->close();
    Q_EMIT finDemandee(code);
}

void Feuille1::closeEvent(QCloseEvent* event)
{
    Termine();
    event->accept();
    finir(0);
}

void Feuille1::Form_Terminate()
{
    Termine();
    finir(0);
}

void Feuille1::QQ_Click()
{
    if (Termine())
        finir(0);
}

void Feuille1::Command1_Click()
{
    if (Termine())
        finir(0);
}

void Feuille1::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the push button that has the focus, and otherwise the default button
    // "fin" while it is visible, as in a dialog.
    const bool entree = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto autres = event->modifiers() & ~Qt::KeypadModifier;
    if (entree && autres == Qt::NoModifier) {
        if (auto* bouton = qobject_cast<QPushButton*>(focusWidget());
            bouton && bouton->isVisible() && bouton->isEnabled()) {
            bouton->click();
            return;
        }
        if (m_Command1->isVisible()) {
            m_Command1->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// ---- shutter 1

void Feuille1::Timer1_Timer()
{
    if (auto erreur = tickVolet(m_mouvement, *Volet(0))) {
        m_Timer1.stop();
        Q_EMIT erreurNonRattrapee(*erreur);
        return;
    }
    // Nothing left to move: the timer sleeps until a button gives it work.
    if (!tickPeutChanger(m_mouvement, Volet(0)->hauteur()))
        m_Timer1.stop();
}

void Feuille1::reveillerTimer()
{
    if (!m_fini && !m_Timer1.isActive() && tickPeutChanger(m_mouvement, Volet(0)->hauteur()))
        m_Timer1.start();
}

void Feuille1::UpDown_Click(int index)
{
    if (index < 0 || index > 2)
        return;
    static constexpr Commande kCommandes[] = {Commande::Ouverture, Commande::Fermeture,
                                              Commande::Arret};
    const Commande commande = kCommandes[index];
    appliquerCommande(m_mouvement, commande);
    const QByteArray octets = trame(commande);
    V24(0)->remplacer(texteTrame(octets));
    if (!m_port.portOpen())
        m_journal.refus(octets, sensCommande(commande), Refus::PortFerme);
    else if (m_port.output(octets))
        m_journal.envoi(octets, sensCommande(commande));
    else
        m_journal.refus(octets, sensCommande(commande), Refus::LigneBloquee);
    reveillerTimer();
}

// ---- the receive monitor

void Feuille1::passeReception()
{
    if (!m_port.portOpen())
        return;
    if (m_port.inBufferCount() > 0) {
        const QByteArray lu = m_port.input();
        m_journal.reception(lu);
        if (auto texte = m_moniteur.recevoir(lu))
            V24(1)->montrer(*texte);
    }
}

void Feuille1::RS232_Click(int) { Efface(); }

void Feuille1::V24_Click(int) { Efface(); }

void Feuille1::Efface()
{
    m_moniteur.effacer();
    V24(0)->remplacer(QString());
    V24(1)->remplacer(QString());
}

QMessageBox* Feuille1::afficherErreur(const QString& message)
{
    return afficherMessage(
        new QMessageBox(QMessageBox::Critical, m_Titre, message, QMessageBox::Ok, this));
}

// One box speaks of the line at a time, and only while what it says is true: a new state
// of the line closes the box of the one before.
void Feuille1::afficherBoiteLigne(const QString& message)
{
    fermerBoiteLigne();
    m_boiteLigne = afficherErreur(message);
}

void Feuille1::fermerBoiteLigne()
{
    if (m_boiteLigne)
        m_boiteLigne->close();
}

void Feuille1::surPortPerdu(const QString& message)
{
    ecrireSurErreur(message);
    m_journal.evenement(message);
    afficherBoiteLigne(message);
}

void Feuille1::surPortRetrouve(const QString& message)
{
    ecrireSurErreur(message);
    fermerBoiteLigne();
}

void Feuille1::afficherEtatLigne(EtatLigne etat, const QString& detail)
{
    // A closed line is only closed on the way out, which says what it has to.
    if (etat == EtatLigne::Ferme)
        return;
    // A long device name gives way first: the state is what the bar is for.
    const QString peripherique = m_port.peripherique();
    m_etatLigne->montrer(
        texteEtatLigne(kNumeroPort, peripherique, m_port.parametres(), etat, detail),
        sansControles(peripherique));
    m_journal.evenement(m_etatLigne->ligne());
}

QString Feuille1::etatLigne() const { return m_etatLigne->ligne(); }

void Feuille1::ouvrirJournal(const QString& chemin, qint64 tailleMax)
{
    if (const auto refus = m_journal.ouvrir(chemin, tailleMax))
        signalerJournal(*refus);
}

void Feuille1::signalerJournal(const QString& message)
{
    ecrireSurErreur(message);
    m_etatJournal->setText(message);
    m_etatJournal->setToolTip(message);
    m_etatJournal->show();
}

QString Feuille1::etatJournal() const { return m_etatJournal->text(); }

QMessageBox* Feuille1::afficherMessage(QMessageBox* boite)
{
    // Kept above this window, without a nested event loop: the timer, the panel, the receive
    // pass and the help window go on while it is shown. Not modal: the toolkit drops the
    // close request of a window that a modal box blocks, and a close is never refused.
    boite->setTextFormat(Qt::PlainText);
    boite->setAttribute(Qt::WA_DeleteOnClose);
    boite->setWindowModality(Qt::NonModal);
    boite->show();
    Q_EMIT messageAffiche(boite->text());
    return boite;
}

// ---- help

void Feuille1::Aide_Click(int index)
{
    if (index == 0) {
        const auto texte = lireFichierAide(m_FichierAide);
        if (!texte) {
            afficherErreur(QStringLiteral("le fichier d'aide ") + m_FichierAide +
                           QStringLiteral(" n'existe pas"));
            return;
        }
        if (!m_Feuille_Aide)
            m_Feuille_Aide = std::make_unique<FeuilleAide>();
        m_Feuille_Aide->montrer(*texte);
    } else if (index == 1) {
        auto* boite =
            new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                            QString::fromUtf8(kCreditAPropos), QMessageBox::Ok, this);
        afficherMessage(boite);
    }
}

} // namespace volet
