// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortTermios.h"

#include "common/Echappement.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

PortTermios::PortTermios(QObject* parent)
    : PortTermios(ChoixCom::duSysteme(lireReglages(cheminDesReglages())), parent)
{
}

PortTermios::PortTermios(QProcessEnvironment environnement, QStringList consoles,
                         QString nomsStables, QObject* parent)
    : PortTermios(ChoixCom(std::move(environnement), std::move(consoles), std::move(nomsStables)),
                  parent)
{
}

PortTermios::PortTermios(ChoixCom choix, QObject* parent)
    : PortSerie(parent)
    , m_choix(std::move(choix))
{
    connect(&m_ligne, &LigneSerie::donneesRecues, this, &PortSerie::donneesRecues);
    connect(&m_ligne, &LigneSerie::perdue, this, &PortTermios::surPerte);
    connect(&m_veille, &VeilleRetour::essayer, this, &PortTermios::essayerRetour);
}

PortTermios::~PortTermios() { static_cast<void>(fermer()); }

void PortTermios::setCommPort(qint16 numero)
{
    if (numero != m_commPort) {
        m_chemin.reset();
        m_preparee.reset();
    }
    m_commPort = numero;
}

void PortTermios::setSettings(const ParametresLigne& parametres) { m_parametres = parametres; }

void PortTermios::setInputLen(qint16 longueur) { m_inputLen = std::max<qint16>(longueur, 0); }

ResultatPort PortTermios::setPortOpen(bool ouvert)
{
    m_veille.arreter();
    if (!ouvert) {
        m_preparee.reset();
        auto ferme = fermer();
        changerEtatLigne(EtatLigne::Ferme);
        return ferme;
    }
    if (portOpen())
        return {};
    if (auto ouvre = ouvrir(); !ouvre)
        return ouvre;
    changerEtatLigne(EtatLigne::Ouvert);
    return {};
}

bool PortTermios::portOpen() const { return m_ligne.prise() && !m_perdu; }

qint16 PortTermios::inBufferCount() const
{
    if (!portOpen())
        return 0;
    return static_cast<qint16>(std::min<qint64>(m_ligne.disponibles(), 32767));
}

QByteArray PortTermios::input()
{
    if (!portOpen())
        return {};
    return m_ligne.lire(m_inputLen);
}

qint64 PortTermios::octetsEnAttenteDEmission() const { return m_ligne.enAttente(); }

bool PortTermios::output(const QByteArray& octets)
{
    if (!portOpen() || octets.isEmpty())
        return false;
    if (octetsEnAttenteDEmission() + octets.size() > kTamponEmission) {
        if (!std::exchange(m_emissionRefusee, true))
            Q_EMIT emissionRefusee(
                texteEchec(nomme(echecDe(Cause::EmissionRefusee, octetsEnAttenteDEmission()))));
        return false;
    }
    m_emissionRefusee = false;
    // A failure comes back through the line's loss.
    m_ligne.ecrire(octets);
    return true;
}

QByteArray PortTermios::cheminOctets() const
{
    return m_chemin ? *m_chemin : m_choix.choisir(m_commPort);
}

QString PortTermios::peripherique() const { return nomAffichable(cheminOctets()); }

QString PortTermios::peripheriqueReel() const { return nomAffichable(cheminReel(cheminOctets())); }

NomPort PortTermios::nom() const { return {m_commPort, peripherique(), peripheriqueReel()}; }

void PortTermios::preparerOuverture()
{
    if (m_chemin || m_ligne.prise())
        return;
    const QByteArray choisi = cheminOctets();
    if (choisi.isEmpty())
        return;
    m_chemin = choisi;
    m_preparee.emplace(
        commencerPrise(choisi, QFile::encodeName(m_choix.nomsStables()), std::launch::async));
}

ResultatPort PortTermios::ouvrir()
{
    if (!m_choix.refusFichier().isEmpty() && !std::exchange(m_fichierSignale, true))
        Q_EMIT avertissement(
            QStringLiteral("COM1 : le fichier de réglages %1 %2 : son réglage COM1 n'est pas pris.")
                .arg(m_choix.fichierReglages(), m_choix.refusFichier()));
    // Only the start waits for a device just plugged in, before the window shows; a return
    // is tried again by the watch, without blocking.
    const bool premiere = !m_chemin || m_preparee;
    if (!m_chemin) {
        const QByteArray choisi = cheminOctets();
        if (choisi.isEmpty()) {
            EchecPort aucun = nomme(echecDe(Cause::AucunPeripherique));
            aucun.presents = m_choix.portsPresents();
            return Echec{aucun};
        }
        m_chemin = choisi;
    }
    const QString reel = QFile::decodeName(cheminReel(*m_chemin));
    const QByteArray nomsStables = QFile::encodeName(m_choix.nomsStables());
    auto prise = [&]() -> Resultat<PriseLigne, EchecPort> {
        if (!premiere)
            return prendreLigne(*m_chemin, nomsStables, m_parametres);
        if (!m_preparee)
            return prendreLigneApresBranchement(*m_chemin, nomsStables, m_parametres);
        auto preparee = *std::exchange(m_preparee, std::nullopt);
        auto essai = preparee ? acheverPrise(std::move(*preparee), m_parametres)
                              : Resultat<PriseLigne, EchecPort>(Echec{preparee.erreur()});
        return prendreLigneApresBranchement(*m_chemin, nomsStables, m_parametres, std::move(essai));
    }();
    if (!prise) {
        EchecPort echec = nomme(prise.erreur());
        // At the start, a device that is not there is most often another name than the
        // adapter's: the ports present show which.
        if (premiere && echec.cause == Cause::Absent) {
            echec.pistes = true;
            echec.presents = m_choix.portsPresents();
        }
        return Echec{echec};
    }
    // A pseudo-terminal named as itself never comes back, and the next one the system makes
    // may take its number: that one is someone else's. A link to one is a name that whoever
    // made it points again, as at a replug.
    struct stat lien {};
    m_pseudoTerminalNomme = prise->pseudoTerminal() && ::lstat(m_chemin->constData(), &lien) == 0 &&
                            !S_ISLNK(lien.st_mode);
    if (prise->exclusifRepris())
        Q_EMIT avertissement(texteExclusifRepris(nom()));
    if (!m_averti && !m_choix.reglage(m_commPort).isEmpty() && m_choix.consoles().contains(reel)) {
        m_averti = true;
        Q_EMIT avertissement(
            texteConsole(nom(), m_choix.demandePar(m_commPort), m_parametres.vitesse));
    }
    m_perdu = false;
    m_emissionRefusee = false;
    m_ligne.ouvrir(std::move(*prise));
    // Taken now, while udev's names lead to it: once it is unplugged, they are gone. Reopened
    // the moment its node is back, udev may not have made them yet: the name it had stays.
    if (QByteArray stable = QFile::encodeName(nomStable(reel, m_choix.nomsStables()));
        !stable.isEmpty())
        m_nomStable = std::move(stable);
    return {};
}

ResultatPort PortTermios::fermer()
{
    if (!m_ligne.prise())
        return {};
    m_abandonnes = 0;
    if (!m_perdu)
        m_abandonnes = m_ligne.vider(m_parametres.vitesse, !m_ligne.prise()->pseudoTerminal(),
                                     kDelaiVidageMax);
    m_ligne.fermer();
    if (m_abandonnes > 0)
        return Echec{nomme(echecDe(Cause::NonEnvoyes, m_abandonnes))};
    return {};
}

void PortTermios::surPerte(bool raccroche)
{
    if (!m_ligne.prise() || m_perdu)
        return;
    // Closed from the event loop, not from inside the line's own notification. The
    // system's own text is left out: after a hang-up it often names a stale error.
    m_perdu = true;
    m_causePerte = raccroche ? Cause::Debranche : Cause::ErreurEntreeSortie;
    QMetaObject::invokeMethod(this, &PortTermios::fermerApresPerte, Qt::QueuedConnection);
}

void PortTermios::fermerApresPerte()
{
    // A close asked for in between has said what it had to.
    if (!m_ligne.prise() || !m_perdu)
        return;
    m_ligne.fermer();
    m_revenuAilleurs = false;
    EchecPort perte = nomme(echecDe(m_causePerte));
    perte.sansRetour = m_pseudoTerminalNomme;
    changerEtatLigne(perte.sansRetour ? EtatLigne::PerduSansRetour : EtatLigne::Perdu);
    Q_EMIT portPerdu(texteEchec(perte));
    if (!perte.sansRetour)
        m_veille.armer(QFile::decodeName(cheminOctets()), QFile::decodeName(m_nomStable));
}

void PortTermios::essayerRetour()
{
    if (m_ligne.prise() || !m_chemin)
        return;
    // The adapter, not its name: back under another node (its old one still held by some
    // program, or another adapter plugged in first), it is found by udev's name for it, which
    // is followed from then on.
    if (!m_nomStable.isEmpty() && m_nomStable != *m_chemin &&
        QFileInfo::exists(QFile::decodeName(m_nomStable)) &&
        cheminReel(m_nomStable) != cheminReel(*m_chemin)) {
        m_chemin = m_nomStable;
        m_revenuAilleurs = true; // said once it is open, which may take more tries
    }
    if (const auto ouvre = ouvrir(); !ouvre) {
        changerEtatLigne(etatEnAttente(ouvre.erreur().cause), detailEnAttente(ouvre.erreur()));
        return;
    }
    m_veille.arreter();
    const QString noeud = std::exchange(m_revenuAilleurs, false) ? peripheriqueReel() : QString();
    changerEtatLigne(EtatLigne::Rouvert, noeud);
    Q_EMIT portRetrouve(texteRetour(nom(), noeud));
}

} // namespace volet
