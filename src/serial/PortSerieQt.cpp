// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerieQt.h"

#include "common/Echappement.h"
#include "serial/FichierReglages.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

PortSerieQt::PortSerieQt(QObject* parent)
    : PortSerieQt(QProcessEnvironment::systemEnvironment(), consolesDuSysteme(),
                  QLatin1String(kDossierNomsStables), parent)
{
    m_environnementSysteme = true;
    // The desktop's launcher sets no variable: the device it opens is the one the user wrote
    // in the settings file. Read once: it is a few bytes, and a choice made at the first open.
    const QString fichier = cheminDesReglages();
    m_fichierReglages = nomAffichable(QFile::encodeName(fichier));
    const Reglages lus = lireReglages(fichier);
    m_reglageFichier = lus.com1;
    m_refusFichier = lus.refus;
}

PortSerieQt::PortSerieQt(QProcessEnvironment environnement, QStringList consoles,
                         QString nomsStables, QObject* parent)
    : PortSerie(parent)
    , m_environnement(std::move(environnement))
    , m_consoles(std::move(consoles))
    , m_nomsStables(std::move(nomsStables))
{
    connect(&m_ligne, &LigneSerie::donneesRecues, this, &PortSerie::donneesRecues);
    connect(&m_ligne, &LigneSerie::perdue, this, &PortSerieQt::surPerte);
    connect(&m_veille, &VeilleRetour::essayer, this, &PortSerieQt::essayerRetour);
}

QStringList PortSerieQt::consolesDuSysteme()
{
    QFile actives(QStringLiteral("/sys/class/tty/console/active"));
    if (!actives.open(QIODevice::ReadOnly))
        return {};
    return lireConsoles(actives.read(4096));
}

PortSerieQt::~PortSerieQt() { static_cast<void>(fermer()); }

void PortSerieQt::setCommPort(qint16 numero)
{
    if (numero != m_commPort)
        m_chemin.reset();
    m_commPort = numero;
}

void PortSerieQt::setSettings(const ParametresLigne& parametres) { m_parametres = parametres; }

void PortSerieQt::setInputLen(qint16 longueur) { m_inputLen = std::max<qint16>(longueur, 0); }

ResultatPort PortSerieQt::setPortOpen(bool ouvert)
{
    m_veille.arreter();
    if (!ouvert) {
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

bool PortSerieQt::portOpen() const { return m_ligne.prise() && !m_perdu; }

qint16 PortSerieQt::inBufferCount() const
{
    if (!portOpen())
        return 0;
    return static_cast<qint16>(std::min<qint64>(m_ligne.disponibles(), 32767));
}

QByteArray PortSerieQt::input()
{
    if (!portOpen())
        return {};
    return m_ligne.lire(m_inputLen);
}

qint64 PortSerieQt::octetsEnAttenteDEmission() const { return m_ligne.enAttente(); }

bool PortSerieQt::output(const QByteArray& octets)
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

QList<PortPresent> PortSerieQt::portsPresents(const QStringList& consoles)
{
    QList<PortPresent> presents;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        presents.append(PortPresent(info.systemLocation(), info.description()));
    return completerPorts(presents, adaptateursDuNoyau(), consoles);
}

QByteArray PortSerieQt::reglage() const
{
    const QString variable = QStringLiteral("VOLET_COM%1").arg(m_commPort);
    if (!m_environnementSysteme)
        return QFile::encodeName(m_environnement.value(variable));
    return reglageDuFichier() ? m_reglageFichier : qgetenv(variable.toLatin1().constData());
}

bool PortSerieQt::reglageDuFichier() const
{
    return m_environnementSysteme && m_commPort == 1 && qgetenv("VOLET_COM1").isEmpty();
}

QByteArray PortSerieQt::cheminOctets() const
{
    if (m_chemin)
        return *m_chemin;
    // Asking the system for its ports is not free: only when the setting does not say.
    const QByteArray regle = reglage();
    if (!regle.isEmpty())
        return regle;
    return QFile::encodeName(
        peripheriquePour(m_commPort, QProcessEnvironment(), portsPresents(m_consoles), m_consoles)
            .value_or(QString()));
}

QString PortSerieQt::peripherique() const { return nomAffichable(cheminOctets()); }

QString PortSerieQt::raisonDuChoix() const
{
    QString raison = m_refusFichier.isEmpty() || !reglageDuFichier()
                         ? QString()
                         : QStringLiteral("le fichier de réglages %1 %2 : son réglage COM1 n'est "
                                          "pas pris ; ")
                               .arg(m_fichierReglages, m_refusFichier);
    const QByteArray choisi = cheminOctets();
    if (choisi.isEmpty())
        return {};
    if (!reglage().isEmpty())
        return raison + (reglageDuFichier()
                             ? QStringLiteral("la ligne COM%1=… de %2 le nomme, et VOLET_COM%1 "
                                              "n'est pas donnée")
                                   .arg(m_commPort)
                                   .arg(m_fichierReglages)
                             : QStringLiteral("VOLET_COM%1 le nomme").arg(m_commPort));
    raison += QStringLiteral("ni VOLET_COM%1 ni réglage COM%1 dans le fichier de réglages ; ")
                  .arg(m_commPort);
    if (choisi == QByteArray("/dev/ttyS") + QByteArray::number(m_commPort - 1))
        return raison + QStringLiteral("il existe vraiment et n'est pas la console du système");
    return raison + QStringLiteral("pas de /dev/ttyS%1 qui convienne, et c'est le seul adaptateur "
                                   "USB-série branché")
                        .arg(m_commPort - 1);
}

QString PortSerieQt::peripheriqueReel() const { return nomAffichable(cheminReel(cheminOctets())); }

NomPort PortSerieQt::nom() const { return {m_commPort, peripherique(), peripheriqueReel()}; }

ResultatPort PortSerieQt::ouvrir()
{
    if (!m_refusFichier.isEmpty() && !std::exchange(m_fichierSignale, true))
        Q_EMIT avertissement(
            QStringLiteral("COM1 : le fichier de réglages %1 %2 : son réglage COM1 n'est pas pris.")
                .arg(m_fichierReglages, m_refusFichier));
    // Only the start waits for a device just plugged in, before the window shows; a return
    // is tried again by the watch, without blocking.
    const bool premiere = !m_chemin;
    if (!m_chemin) {
        const QByteArray choisi = cheminOctets();
        if (choisi.isEmpty()) {
            EchecPort aucun = nomme(echecDe(Cause::AucunPeripherique));
            aucun.presents = portsPresents(m_consoles);
            return Echec{aucun};
        }
        m_chemin = choisi;
    }
    const QString reel = QFile::decodeName(cheminReel(*m_chemin));
    auto prise = premiere ? prendreLigneApresBranchement(
                                *m_chemin, QFile::encodeName(m_nomsStables), m_parametres)
                          : prendreLigne(*m_chemin, QFile::encodeName(m_nomsStables), m_parametres);
    if (!prise) {
        EchecPort echec = nomme(prise.erreur());
        // At the start, a device that is not there is most often another name than the
        // adapter's: the ports present show which.
        if (premiere && echec.cause == Cause::Absent) {
            echec.pistes = true;
            echec.presents = portsPresents(m_consoles);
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
    if (!m_averti && !reglage().isEmpty() && m_consoles.contains(reel)) {
        m_averti = true;
        const QString demandePar =
            reglageDuFichier() ? QStringLiteral("le réglage COM1 de %1").arg(m_fichierReglages)
                               : QStringLiteral("VOLET_COM%1").arg(m_commPort);
        Q_EMIT avertissement(texteConsole(nom(), demandePar, m_parametres.vitesse));
    }
    m_perdu = false;
    m_emissionRefusee = false;
    m_ligne.ouvrir(std::move(*prise));
    // Taken now, while udev's names lead to it: once it is unplugged, they are gone. Reopened
    // the moment its node is back, udev may not have made them yet: the name it had stays.
    if (QByteArray stable = QFile::encodeName(nomStable(reel, m_nomsStables)); !stable.isEmpty())
        m_nomStable = std::move(stable);
    return {};
}

ResultatPort PortSerieQt::fermer()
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

void PortSerieQt::surPerte(bool raccroche)
{
    if (!m_ligne.prise() || m_perdu)
        return;
    // Closed from the event loop, not from inside the line's own notification. The
    // system's own text is left out: after a hang-up it often names a stale error.
    m_perdu = true;
    m_causePerte = raccroche ? Cause::Debranche : Cause::ErreurEntreeSortie;
    QMetaObject::invokeMethod(this, &PortSerieQt::fermerApresPerte, Qt::QueuedConnection);
}

void PortSerieQt::fermerApresPerte()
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

void PortSerieQt::essayerRetour()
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
