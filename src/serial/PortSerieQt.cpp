// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerieQt.h"

#include "serial/VerificationPeripherique.h"
#include "serial/VerrouLigne.h"
#include "serial/VidageEmission.h"

#include <QFile>
#include <QSerialPortInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/file.h>

namespace volet {

PortSerieQt::PortSerieQt(QObject* parent)
    : PortSerieQt(QProcessEnvironment::systemEnvironment(), consolesDuSysteme(), parent)
{
    m_environnementSysteme = true;
}

PortSerieQt::PortSerieQt(QProcessEnvironment environnement, QStringList consoles, QObject* parent)
    : PortSerie(parent)
    , m_environnement(std::move(environnement))
    , m_consoles(std::move(consoles))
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

EchecPort PortSerieQt::setSettings(const QString& settings)
{
    auto lu = lireSettings(settings);
    if (auto* erreur = std::get_if<QString>(&lu))
        return nomme(echecDe(Cause::ParametresInvalides, 0, *erreur));
    m_parametres = std::get<ParametresLigne>(lu);
    return {};
}

EchecPort PortSerieQt::setHandshaking(qint32 mode)
{
    switch (mode) {
    case 0: m_controleFlux = ControleFlux::Aucun; return {};
    case 1: m_controleFlux = ControleFlux::XonXoff; return {};
    case 2: m_controleFlux = ControleFlux::RtsCts; return {};
    default: return nomme(echecDe(Cause::ControleFluxInconnu, mode));
    }
}

void PortSerieQt::setInputLen(qint16 longueur) { m_inputLen = std::max<qint16>(longueur, 0); }

EchecPort PortSerieQt::setPortOpen(bool ouvert)
{
    m_veille.arreter();
    if (!ouvert) {
        const EchecPort reste = fermer();
        changerEtatLigne(EtatLigne::Ferme);
        return reste;
    }
    if (portOpen())
        return {};
    if (EchecPort echoue = ouvrir())
        return echoue;
    changerEtatLigne(EtatLigne::Ouvert);
    return {};
}

bool PortSerieQt::portOpen() const { return m_ligne.ouverte() && !m_perdu; }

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

qint64 PortSerieQt::octetsEnAttenteDEmission() const
{
    return volet::octetsEnAttenteDEmission(m_ligne);
}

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

QList<PortPresent> PortSerieQt::portsPresents()
{
    QList<PortPresent> presents;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        presents.append({info.systemLocation(), info.description()});
    return presents;
}

QByteArray PortSerieQt::reglage() const
{
    const QString nom = QStringLiteral("VOLET_COM%1").arg(m_commPort);
    return m_environnementSysteme ? qgetenv(nom.toLatin1().constData())
                                  : QFile::encodeName(m_environnement.value(nom));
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
        peripheriquePour(m_commPort, QProcessEnvironment(), portsPresents(), m_consoles)
            .value_or(QString()));
}

QString PortSerieQt::peripherique() const { return nomAffichable(cheminOctets()); }

QString PortSerieQt::peripheriqueReel() const { return nomAffichable(cheminReel(cheminOctets())); }

EchecPort PortSerieQt::nomme(EchecPort echec) const
{
    echec.commPort = m_commPort;
    echec.peripherique = peripherique();
    echec.peripheriqueReel = peripheriqueReel();
    return echec;
}

EchecPort PortSerieQt::ouvrir()
{
    EchecPort echoue = ouvrirVerrouille();
    if (echoue)
        m_verrous.lever();
    return echoue;
}

EchecPort PortSerieQt::ouvrirVerrouille()
{
    if (!m_chemin) {
        const QByteArray choisi = cheminOctets();
        if (choisi.isEmpty()) {
            EchecPort aucun = nomme(echecDe(Cause::AucunPeripherique));
            aucun.presents = portsPresents();
            return aucun;
        }
        m_chemin = choisi;
    }
    const QByteArray chemin = cheminReel(*m_chemin);
    const QString nom = QFile::decodeName(chemin);
    Sonde sonde;
    if (EchecPort refuse = verifierPeripherique(chemin, sonde, *m_chemin, m_verrous))
        return nomme(std::move(refuse));
    if (m_apresVerrous)
        m_apresVerrous();
    m_pseudoTerminal = sonde.pseudoTerminal;
    if (!m_averti && !reglage().isEmpty() && (m_consoles.contains(nom) || sonde.console)) {
        m_averti = true;
        Q_EMIT avertissement(texteEchec(nomme(echecDe(Cause::Console, m_parametres.vitesse))));
    }

    m_perdu = false;
    m_emissionRefusee = false;
    switch (const int erreur = m_ligne.ouvrir(chemin, m_parametres, m_controleFlux)) {
    case 0: break;
    case EBUSY: return nomme(echecDe(Cause::Occupe));
    case EACCES:
    case EPERM: return nomme(accesRefuse(chemin));
    case ENOENT:
    case ENXIO:
    case ENODEV: return nomme(echecDe(Cause::Absent));
    case EINVAL: return nomme(echecDe(Cause::ParametresRefuses, m_parametres.vitesse));
    default:
        return nomme(
            echecDe(Cause::OuvertureImpossible, 0, QString::fromLocal8Bit(std::strerror(erreur))));
    }

    if (::flock(m_ligne.descripteur(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        const Verrou detenteur =
            err == EWOULDBLOCK ? detenteurFlock(m_ligne.descripteur()) : Verrou{};
        m_ligne.fermer();
        if (err == EWOULDBLOCK) {
            EchecPort occupe = echecDe(Cause::Occupe);
            occupe.programme = detenteur.programme;
            occupe.pid = detenteur.pid;
            return nomme(std::move(occupe));
        }
        return nomme(
            echecDe(Cause::ReservationImpossible, 0, QString::fromLocal8Bit(std::strerror(err))));
    }
    return {};
}

EchecPort PortSerieQt::fermer()
{
    if (!m_ligne.ouverte())
        return {};
    m_abandonnes = 0;
    if (!m_perdu)
        m_abandonnes =
            viderAvantFermeture(m_ligne, m_parametres.vitesse, !m_pseudoTerminal, kDelaiVidageMax);
    m_ligne.fermer();
    m_verrous.lever();
    return m_abandonnes > 0 ? nomme(echecDe(Cause::NonEnvoyes, m_abandonnes)) : EchecPort{};
}

void PortSerieQt::surPerte(bool raccroche)
{
    if (!m_ligne.ouverte() || m_perdu)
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
    if (!m_ligne.ouverte() || !m_perdu)
        return;
    m_ligne.fermer();
    m_verrous.lever();
    changerEtatLigne(EtatLigne::Perdu);
    Q_EMIT portPerdu(texteEchec(nomme(echecDe(m_causePerte))));
    m_veille.armer(QFile::decodeName(cheminOctets()));
}

void PortSerieQt::essayerRetour()
{
    if (m_ligne.ouverte() || !m_chemin)
        return;
    if (const EchecPort echoue = ouvrir()) {
        changerEtatLigne(etatEnAttente(echoue.cause), detailEnAttente(echoue));
        return;
    }
    m_veille.arreter();
    changerEtatLigne(EtatLigne::Rouvert);
    Q_EMIT portRetrouve(texteEchec(nomme(echecDe(Cause::Revenu))));
}

} // namespace volet
