// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Feuille1.h"

#include "app/InitVar.h"
#include "app/SortieErreur.h"
#include "common/Disposition.h"
#include "common/Echappement.h"
#include "common/Entier16.h"
#include "controls/Affichage.h"
#include "controls/Cadre.h"
#include "controls/Clic.h"
#include "controls/Image.h"
#include "controls/LigneEtat.h"
#include "controls/ValeurAccessible.h"
#include "help/FeuilleAide.h"
#include "help/TexteAide.h"
#include "shutter/Trame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>

namespace volet {

Feuille1::Feuille1(PortSerie& port, QStringList arguments, QString cheminExecutable,
                   QWidget* parent)
    : QMainWindow(parent)
    , m_port(port)
    , m_arguments(std::move(arguments))
    , m_cheminExecutable(std::move(cheminExecutable))
{
    m_etatLigne = new LigneEtat(this);
    m_etatLigne->setObjectName(QStringLiteral("etatLigne"));
    statusBar()->addWidget(m_etatLigne, 1);
    statusBar()->setSizeGripEnabled(false);
    m_ui.construire(this);
    // Shutter 1's panel tells a screen reader where it is.
    m_valeurVolet = new ValeurAccessible(m_ui.Volet(0));
    cablerControles();

    connect(&m_ui.Timer1, &QTimer::timeout, this, &Feuille1::Timer1_Timer);
    m_ui.Timer1.start();

    connect(&m_port, &PortSerie::portPerdu, this, &Feuille1::surPortPerdu);
    connect(&m_port, &PortSerie::portRetrouve, this, &Feuille1::surPortRetrouve);
    connect(&m_port, &PortSerie::emissionRefusee, this, &Feuille1::surEmissionRefusee);
    connect(&m_port, &PortSerie::etatLigneChange, this, &Feuille1::afficherEtatLigne);
    connect(&m_port, &PortSerie::avertissement, this, &ecrireSurErreur);
    connect(&m_journal, &Journal::echec, this, &Feuille1::signalerJournal);
}

Feuille1::~Feuille1() = default;

// What each control does: the handler that the layout names for its event.
void Feuille1::cablerControles()
{
    m_ui.UpDown.pourChaque([this](int index, QPushButton* bouton) {
        connect(bouton, &QPushButton::clicked, this, [this, index] { UpDown_Click(index); });
    });
    m_ui.RS232.pourChaque([this](int index, Cadre* cadre) {
        connect(new Clic(cadre), &Clic::clique, this, [this, index] { RS232_Click(index); });
    });
    m_ui.V24.pourChaque([this](int index, Affichage* affichage) {
        connect(new Clic(affichage), &Clic::clique, this, [this, index] { V24_Click(index); });
    });
    connect(m_ui.Command1, &QPushButton::clicked, this, &Feuille1::Command1_Click);
    connect(m_ui.QQ, &QAction::triggered, this, &Feuille1::QQ_Click);
    m_ui.Aide.pourChaque([this](int index, QAction* action) {
        connect(action, &QAction::triggered, this, [this, index] { Aide_Click(index); });
    });
}

Resultat<void> Feuille1::Form_Load()
{
    const auto pleine = arrondiEntier16(m_ui.Volet(0)->hauteur());
    if (!pleine)
        return Echec{messageDepassement(m_ui.Volet(0)->hauteur())};
    m_etat.mouvement.HauteurPleine[0] = *pleine;
    m_position = PositionVolet(m_etat.mouvement, m_ui.Volet(0)->hauteur());
    m_valeurVolet->changer(m_position.pourcent(), m_position.description());
    m_etat.Titre = QString::fromUtf8(kTitre);
    setWindowTitle(m_etat.Titre);
    InitVar();
    if (m_etat.ModeEssai > 0)
        m_ui.Command1->setVisible(true);
    // The window opens with the focus on the first control of the focus order it shows.
    if (QWidget* premier = m_ui.premierDansOrdreTabulation(this))
        premier->setFocus();

    if (const auto initialise = InitPort(kNumeroPort, QLatin1String(kVitesse)); !initialise) {
        const QString erreur = texteEchec(initialise.erreur());
        m_journal.evenement(erreur);
        return Echec{erreur};
    }
    // Reading starts with the line, not at the window's first activation, which a kiosk
    // with no window manager never gives: the far end would block, and a real line at 300
    // baud drop bytes. The pass runs whenever the port has bytes ready, and once now for
    // what came with the open.
    m_etat.receptionDemarree = true;
    connect(&m_port, &PortSerie::donneesRecues, this, &Feuille1::passeReception,
            Qt::UniqueConnection);
    passeReception();
    return {};
}

ResultatPort Feuille1::InitPort(qint16 port, const QString& vitesse)
{
    return initialiserPort(m_port, port, vitesse);
}

void Feuille1::InitVar()
{
    m_etat.ModeEssai = positionMotEssai(m_arguments);
    m_etat.FichierAide = cheminFichierAide(m_cheminExecutable);
}

void Feuille1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void Feuille1::Form_Activate()
{
    m_ui.renvoyerAuFond();
    if (std::exchange(m_activee, true))
        return;
    if (QWindow* fenetre = windowHandle()) {
        connect(fenetre, &QWindow::screenChanged, this, [this] { m_ui.appliquerEchelle(); });
    }
}

bool Feuille1::Termine()
{
    // Errors are ignored, the way out goes on; what the line did not take is still said.
    const bool ouvert = m_port.portOpen();
    if (const auto ferme = m_port.setPortOpen(false); !ferme)
        ecrireSurErreur(texteEchec(ferme.erreur()));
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
    m_ui.Timer1.stop();
    // The journal's last lines go before the end, within a bounded wait; what the file did not
    // take in time is said here, where it still can be.
    if (const auto ferme = m_journal.fermer(); !ferme)
        ecrireSurErreur(ferme.erreur());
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
        if (m_ui.Command1->isVisible()) {
            m_ui.Command1->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void Feuille1::Timer1_Timer()
{
    if (const auto tick = tickVolet(m_etat.mouvement, *m_ui.Volet(0)); !tick) {
        m_ui.Timer1.stop();
        Q_EMIT erreurNonRattrapee(tick.erreur());
        return;
    }
    suivrePosition();
    // Nothing left to move: the timer sleeps until a button gives it work.
    if (!tickPeutChanger(m_etat.mouvement, m_ui.Volet(0)->hauteur()))
        m_ui.Timer1.stop();
}

void Feuille1::reveillerTimer()
{
    if (!m_fini && !m_ui.Timer1.isActive() &&
        tickPeutChanger(m_etat.mouvement, m_ui.Volet(0)->hauteur()))
        m_ui.Timer1.start();
}

void Feuille1::UpDown_Click(int index)
{
    if (index < 0 || index > 2)
        return;
    static constexpr Commande kCommandes[] = {Commande::Ouverture, Commande::Fermeture,
                                              Commande::Arret};
    // A refusal is the journal's and, for a full line, the port's box.
    static_cast<void>(envoyerCommande(kCommandes[index], QString()));
}

Resultat<void> Feuille1::commander(Commande commande, const QString& origine)
{
    m_commandeDuDehors = true;
    const auto envoyee = envoyerCommande(commande, origine);
    m_commandeDuDehors = false;
    return envoyee;
}

Resultat<void> Feuille1::envoyerCommande(Commande commande, const QString& origine)
{
    const TrameCommande t = trameDe(commande);
    const QString sens = origine.isEmpty() ? t.sens : t.sens + QStringLiteral(" — ") + origine;
    std::optional<Refus> refus;
    if (!m_port.portOpen())
        refus = Refus::PortFerme;
    else if (!m_port.output(t.octets))
        refus = Refus::LigneBloquee;
    if (refus)
        m_journal.refus(t.octets, sens, *refus);
    else
        m_journal.envoi(t.octets, sens);
    // A command from outside that did not leave changes nothing else: a script is told, and
    // the shutter has not moved. A button's moves the panel and shows its frame all the same.
    if (refus && m_commandeDuDehors)
        return Echec{texteRefus(t, *refus)};
    appliquerCommande(m_etat.mouvement, commande);
    m_ui.V24(0)->remplacer(t.hexa, t.sens);
    reveillerTimer();
    suivrePosition();
    Q_EMIT etatChange();
    if (!refus)
        return {};
    return Echec{texteRefus(t, *refus)};
}

QString Feuille1::texteRefus(const TrameCommande& trame, Refus refus) const
{
    return QStringLiteral("%1 — non envoyée : %2 (%3)")
        .arg(trame.sens,
             refus == Refus::PortFerme ? QStringLiteral("port fermé")
                                       : QStringLiteral("ligne pleine"),
             etatLigne());
}

// The position is followed at every step, and said outside when it changes.
void Feuille1::suivrePosition()
{
    const PositionVolet position(m_etat.mouvement, m_ui.Volet(0)->hauteur());
    if (position == m_position)
        return;
    const bool autreMarche = position.marche() != m_position.marche();
    m_position = position;
    m_valeurVolet->changer(position.pourcent(), position.description());
    // A screen reader hears the motion start, turn and end, not each step.
    if (autreMarche)
        m_valeurVolet->annoncer(position.annonce());
    Q_EMIT etatChange();
}

void Feuille1::surEmissionRefusee(const QString& message)
{
    if (!m_commandeDuDehors)
        afficherBoiteLigne(message);
}

void Feuille1::montrerBoutonFin() { m_ui.Command1->setVisible(true); }

void Feuille1::passeReception()
{
    if (!m_port.portOpen())
        return;
    if (m_port.inBufferCount() > 0) {
        const QByteArray lu = m_port.input();
        m_journal.reception(lu);
        if (auto texte = m_etat.moniteur.recevoir(lu)) {
            m_ui.V24(1)->montrer(*texte);
            Q_EMIT etatChange();
        }
    }
}

void Feuille1::RS232_Click(int) { Efface(); }

void Feuille1::V24_Click(int) { Efface(); }

void Feuille1::Efface()
{
    m_etat.moniteur.effacer();
    m_ui.V24(0)->remplacer(QString());
    m_ui.V24(1)->remplacer(QString());
    Q_EMIT etatChange();
}

QMessageBox* Feuille1::afficherErreur(const QString& message)
{
    return afficherMessage(QMessageBox::Critical, m_etat.Titre, message);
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
    m_etatLigneCourant = etat;
    // A long device name gives way first: the state is what the bar is for.
    const QString peripherique = m_port.peripherique();
    m_etatLigne->montrer(
        texteEtatLigne(kNumeroPort, peripherique, m_port.parametres(), etat, detail),
        sansControles(peripherique));
    m_journal.evenement(m_etatLigne->ligne());
    Q_EMIT etatChange();
}

QString Feuille1::etatLigne() const { return m_etatLigne->ligne(); }

void Feuille1::ouvrirJournal(const QString& chemin, qint64 tailleMax)
{
    if (const auto ouvert = m_journal.ouvrir(chemin, tailleMax); !ouvert)
        signalerJournal(ouvert.erreur());
}

void Feuille1::signalerJournal(const QString& message)
{
    ecrireSurErreur(message);
    m_ui.etatJournal->setText(message);
    m_ui.etatJournal->setToolTip(message);
    m_ui.etatJournal->show();
}

QMessageBox* Feuille1::afficherMessage(QMessageBox::Icon icone, const QString& titre,
                                       const QString& texte)
{
    // One box per cause: asked again while it is up, the box comes to the front, so that
    // boxes do not pile up, each exactly over the one before.
    for (QMessageBox* ouverte : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
        if (ouverte->isVisible() && ouverte->icon() == icone && ouverte->text() == texte) {
            ouverte->raise();
            ouverte->activateWindow();
            return ouverte;
        }
    }
    // Kept above this window, without a nested event loop: the timer, the panel, the receive
    // pass and the help window go on while it is shown. Not modal: the toolkit drops the
    // close request of a window that a modal box blocks, and a close is never refused.
    auto* boite = new QMessageBox(icone, titre, texte, QMessageBox::Ok, this);
    boite->setTextFormat(Qt::PlainText);
    boite->setAttribute(Qt::WA_DeleteOnClose);
    boite->setWindowModality(Qt::NonModal);
    boite->show();
    Q_EMIT messageAffiche(boite->text());
    return boite;
}

void Feuille1::Aide_Click(int index)
{
    if (index == 0) {
        const auto texte = lireFichierAide(m_etat.FichierAide);
        if (!texte) {
            afficherErreur(QStringLiteral("le fichier d'aide ") +
                           sansControles(m_etat.FichierAide) + QStringLiteral(" n'existe pas"));
            return;
        }
        if (!m_Feuille_Aide)
            m_Feuille_Aide = std::make_unique<FeuilleAide>();
        m_Feuille_Aide->montrer(*texte);
    } else if (index == 1) {
        afficherMessage(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                        QString::fromUtf8(kCreditAPropos));
    }
}

} // namespace volet
