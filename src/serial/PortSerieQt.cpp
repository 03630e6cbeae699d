// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerieQt.h"

#include "serial/ReglageLigneQt.h"
#include "serial/VerificationPeripherique.h"
#include "serial/VidageEmission.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>

namespace volet {

PortSerieQt::PortSerieQt(QObject* parent)
    : PortSerieQt(QProcessEnvironment::systemEnvironment(), consolesDuSysteme(),
                  QLatin1String(kDossierNomsStables), parent)
{
    m_environnementSysteme = true;
    // The desktop's launcher sets no variable: the device it opens is the one the user wrote
    // in the settings file. Read once: it is a few bytes, and a choice made at the first open.
    const QSettings fichier(QSettings::UserScope, QStringLiteral("volet"),
                            QStringLiteral("volet")); // ~/.config/volet/volet.conf
    m_fichierReglages = fichier.fileName();
    if (fichier.status() == QSettings::NoError)
        m_reglageFichier = QFile::encodeName(fichier.value(QStringLiteral("COM1")).toString());
    else
        m_fichierIllisible = true;
}

PortSerieQt::PortSerieQt(QProcessEnvironment environnement, QStringList consoles,
                         QString nomsStables, QObject* parent)
    : PortSerie(parent)
    , m_environnement(std::move(environnement))
    , m_consoles(std::move(consoles))
    , m_nomsStables(std::move(nomsStables))
{
    connect(&m_port, &QSerialPort::readyRead, this, &PortSerie::donneesRecues);
    connect(&m_port, &QSerialPort::errorOccurred, this, &PortSerieQt::surErreur);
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
    case 0: m_controleFlux = QSerialPort::NoFlowControl; return {};
    case 1: m_controleFlux = QSerialPort::SoftwareControl; return {};
    case 2: m_controleFlux = QSerialPort::HardwareControl; return {};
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

bool PortSerieQt::portOpen() const { return m_port.isOpen() && !m_perdu; }

qint16 PortSerieQt::inBufferCount() const
{
    if (!portOpen())
        return 0;
    return static_cast<qint16>(std::min<qint64>(m_port.bytesAvailable(), 32767));
}

QByteArray PortSerieQt::input()
{
    if (!portOpen())
        return {};
    return m_inputLen == 0 ? m_port.readAll() : m_port.read(m_inputLen);
}

qint64 PortSerieQt::octetsEnAttenteDEmission() const
{
    return volet::octetsEnAttenteDEmission(m_port);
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
    // A failure comes back through errorOccurred.
    return m_port.write(octets) == octets.size();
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
    const QString nom = QStringLiteral("VOLET_COM%1").arg(m_commPort);
    if (!m_environnementSysteme)
        return QFile::encodeName(m_environnement.value(nom));
    const QByteArray variable = qgetenv(nom.toLatin1().constData());
    return variable.isEmpty() && m_commPort == 1 ? m_reglageFichier : variable;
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
    if (m_fichierIllisible && !std::exchange(m_fichierSignale, true))
        Q_EMIT avertissement(
            QStringLiteral("COM1 : le fichier de réglages %1 ne peut pas être lu : son réglage "
                           "COM1 n'est pas pris.")
                .arg(m_fichierReglages));
    if (!m_chemin) {
        const QByteArray choisi = cheminOctets();
        if (choisi.isEmpty()) {
            EchecPort aucun = nomme(echecDe(Cause::AucunPeripherique));
            aucun.presents = portsPresents(m_consoles);
            return aucun;
        }
        m_chemin = choisi;
    }
    const QByteArray chemin = cheminReel(*m_chemin);
    const QString nom = QFile::decodeName(chemin);
    Sonde sonde;
    if (EchecPort refuse = verifierPeripherique(chemin, sonde))
        return nomme(std::move(refuse));
    m_pseudoTerminal = sonde.pseudoTerminal;
    // A pseudo-terminal named as itself never comes back, and the next one the system makes
    // may take its number: that one is someone else's. A link to one is a name that whoever
    // made it points again, as at a replug.
    struct stat lien {};
    m_pseudoTerminalNomme =
        m_pseudoTerminal && ::lstat(m_chemin->constData(), &lien) == 0 && !S_ISLNK(lien.st_mode);
    if (!m_averti && !reglage().isEmpty() && (m_consoles.contains(nom) || sonde.console)) {
        m_averti = true;
        Q_EMIT avertissement(texteEchec(nomme(echecDe(Cause::Console, m_parametres.vitesse))));
    }

    m_perdu = false;
    m_emissionRefusee = false;
    m_port.setPortName(nom);
    m_port.clearError();
    // The line is set before it is opened, so that it never runs at another speed.
    reglerLigne(m_port, m_parametres);
    m_port.setFlowControl(m_controleFlux);
    m_port.setReadBufferSize(kTamponReception);
    if (!m_port.open(QIODevice::ReadWrite)) {
        switch (m_port.error()) {
        case QSerialPort::PermissionError: return nomme(echecDe(Cause::Occupe));
        case QSerialPort::DeviceNotFoundError: return nomme(echecDe(Cause::Absent));
        case QSerialPort::UnsupportedOperationError:
            return nomme(echecDe(Cause::ParametresRefuses, m_parametres.vitesse));
        default: return nomme(echecDe(Cause::OuvertureImpossible, 0, m_port.errorString()));
        }
    }

    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        m_port.close();
        if (err == EWOULDBLOCK)
            return nomme(echecDe(Cause::Occupe));
        return nomme(
            echecDe(Cause::ReservationImpossible, 0, QString::fromLocal8Bit(std::strerror(err))));
    }
    // Taken now, while udev's names lead to it: once it is unplugged, they are gone.
    m_nomStable = QFile::encodeName(nomStable(nom, m_nomsStables));
    return {};
}

EchecPort PortSerieQt::fermer()
{
    if (!m_port.isOpen())
        return {};
    m_abandonnes = 0;
    if (!m_perdu)
        m_abandonnes =
            viderAvantFermeture(m_port, m_parametres.vitesse, !m_pseudoTerminal, kDelaiVidageMax);
    m_port.close();
    return m_abandonnes > 0 ? nomme(echecDe(Cause::NonEnvoyes, m_abandonnes)) : EchecPort{};
}

void PortSerieQt::surErreur(QSerialPort::SerialPortError erreur)
{
    switch (erreur) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError: break;
    default:
        // Timeouts, or a request the device does not support (a pseudo-terminal has no
        // modem lines): the device is still there.
        return;
    }
    if (!m_port.isOpen() || m_perdu)
        return;
    // A vanished device keeps reporting read errors until the port is closed; one is
    // enough. Closing from inside QSerialPort's own notification is not safe, so it waits
    // for the event loop. The system's own text is left out: after a hang-up it often
    // names a stale error.
    m_perdu = true;
    m_causePerte =
        erreur == QSerialPort::ResourceError ? Cause::Debranche : Cause::ErreurEntreeSortie;
    QMetaObject::invokeMethod(this, &PortSerieQt::fermerApresPerte, Qt::QueuedConnection);
}

void PortSerieQt::fermerApresPerte()
{
    m_port.close();
    m_revenuAilleurs = false;
    if (m_pseudoTerminalNomme) {
        changerEtatLigne(EtatLigne::PerduSansRetour);
        EchecPort perte = nomme(echecDe(m_causePerte));
        perte.sansRetour = true;
        Q_EMIT portPerdu(texteEchec(perte));
        return;
    }
    changerEtatLigne(EtatLigne::Perdu);
    Q_EMIT portPerdu(texteEchec(nomme(echecDe(m_causePerte))));
    m_veille.armer(QFile::decodeName(cheminOctets()), QFile::decodeName(m_nomStable));
}

void PortSerieQt::essayerRetour()
{
    if (m_port.isOpen() || !m_chemin)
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
    if (const EchecPort echoue = ouvrir()) {
        changerEtatLigne(etatEnAttente(echoue.cause), detailEnAttente(echoue));
        return;
    }
    m_veille.arreter();
    if (std::exchange(m_revenuAilleurs, false)) {
        const QString noeud = peripheriqueReel();
        changerEtatLigne(EtatLigne::Rouvert, noeud);
        Q_EMIT portRetrouve(texteEchec(nomme(echecDe(Cause::RevenuAilleurs, 0, noeud))));
    } else {
        changerEtatLigne(EtatLigne::Rouvert);
        Q_EMIT portRetrouve(texteEchec(nomme(echecDe(Cause::Revenu))));
    }
}

} // namespace volet
