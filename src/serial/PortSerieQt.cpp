// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerieQt.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace volet {

namespace {

QSerialPort::Parity pariteQt(Parite p)
{
    switch (p) {
    case Parite::Aucune: return QSerialPort::NoParity;
    case Parite::Paire: return QSerialPort::EvenParity;
    case Parite::Impaire: return QSerialPort::OddParity;
    case Parite::Marque: return QSerialPort::MarkParity;
    case Parite::Espace: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopQt(BitsStop s)
{
    switch (s) {
    case BitsStop::Un: return QSerialPort::OneStop;
    case BitsStop::UnEtDemi: return QSerialPort::OneAndHalfStop;
    case BitsStop::Deux: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

// Why the user may not open the device, and what to do about it.
QString raisonAccesRefuse(const QString& chemin)
{
    struct stat info {};
    if (::stat(QFile::encodeName(chemin).constData(), &info) != 0)
        return QStringLiteral("accès refusé.");
    const bool groupePeut = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupePeut) {
        const group* g = ::getgrgid(info.st_gid);
        const QString groupe =
            g ? QString::fromLocal8Bit(g->gr_name) : QString::number(info.st_gid);
        return QStringLiteral("accès refusé. L'utilisateur doit appartenir au groupe « %1 » "
                              "qui possède le périphérique (dialout sous Debian), puis se "
                              "reconnecter.")
            .arg(groupe);
    }
    const passwd* p = ::getpwuid(info.st_uid);
    const QString proprietaire =
        p ? QString::fromLocal8Bit(p->pw_name) : QString::number(info.st_uid);
    return QStringLiteral("accès refusé. Seul son propriétaire, « %1 », peut ouvrir ce "
                          "périphérique.")
        .arg(proprietaire);
}

bool accesRefuse(const QString& chemin)
{
    return ::access(QFile::encodeName(chemin).constData(), R_OK | W_OK) != 0 &&
           (errno == EACCES || errno == EPERM);
}

// The device a path leads to, through links; the path itself when it leads nowhere.
QString cheminReel(const QString& chemin)
{
    const QString reel = QFileInfo(chemin).canonicalFilePath();
    return reel.isEmpty() ? chemin : reel;
}

// The time the line needs for this many bytes, each with its start and stop bits.
qint64 dureeLigneMs(qint64 octets, int vitesse)
{
    return octets * 10 * 1000 / std::max(1, vitesse);
}

} // namespace

PortSerieQt::PortSerieQt(QProcessEnvironment environnement, QObject* parent)
    : PortSerie(parent)
    , m_environnement(std::move(environnement))
{
    connect(&m_port, &QSerialPort::readyRead, this, &PortSerie::donneesRecues);
    connect(&m_port, &QSerialPort::errorOccurred, this, &PortSerieQt::surErreur);
    connect(&m_veille, &QFileSystemWatcher::directoryChanged, this, &PortSerieQt::surChangement);
    m_retour.setSingleShot(true);
    m_retour.setInterval(kIntervalleRetour);
    connect(&m_retour, &QTimer::timeout, this, &PortSerieQt::essayerRetour);
}

PortSerieQt::~PortSerieQt() { fermer(); }

void PortSerieQt::setCommPort(qint16 numero)
{
    if (numero != m_commPort)
        m_chemin.reset();
    m_commPort = numero;
}

std::optional<QString> PortSerieQt::setSettings(const QString& settings)
{
    auto lu = lireSettings(settings);
    if (auto* erreur = std::get_if<QString>(&lu))
        return echec(*erreur);
    m_parametres = std::get<ParametresLigne>(lu);
    return std::nullopt;
}

std::optional<QString> PortSerieQt::setHandshaking(qint32 mode)
{
    switch (mode) {
    case 0: m_controleFlux = QSerialPort::NoFlowControl; return std::nullopt;
    case 1: m_controleFlux = QSerialPort::SoftwareControl; return std::nullopt;
    case 2: m_controleFlux = QSerialPort::HardwareControl; return std::nullopt;
    default:
        return echec(
            QStringLiteral("contrôle de flux %1 non pris en charge (0, 1 ou 2)").arg(mode));
    }
}

void PortSerieQt::setInputLen(qint16 longueur) { m_inputLen = std::max<qint16>(longueur, 0); }

std::optional<QString> PortSerieQt::setPortOpen(bool ouvert)
{
    arreterAttente();
    if (ouvert)
        return portOpen() ? std::nullopt : ouvrir();
    return fermer();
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
    if (!m_port.isOpen())
        return 0;
    int enFile = 0;
    if (::ioctl(m_port.handle(), TIOCOUTQ, &enFile) != 0)
        enFile = 0;
    return m_port.bytesToWrite() + enFile;
}

bool PortSerieQt::output(const QByteArray& octets)
{
    if (!portOpen() || octets.isEmpty())
        return false;
    if (octetsEnAttenteDEmission() + octets.size() > kTamponEmission) {
        if (!std::exchange(m_emissionRefusee, true))
            Q_EMIT emissionRefusee(
                echec(QStringLiteral("la ligne ne prend plus les données : %1 octets attendent "
                                     "encore de partir. Les commandes ne sont pas envoyées tant "
                                     "qu'elle ne les a pas prises.")
                          .arg(octetsEnAttenteDEmission())));
        return false;
    }
    m_emissionRefusee = false;
    // A failure comes back through errorOccurred.
    return m_port.write(octets) == octets.size();
}

QList<PortPresent> PortSerieQt::portsPresents()
{
    QList<PortPresent> presents;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        presents.append({info.systemLocation(), info.description()});
    return presents;
}

QString PortSerieQt::peripherique() const
{
    if (m_chemin)
        return *m_chemin;
    // Asking the system for its ports is not free: only when the setting does not say.
    const QString reglage = reglagePeripherique(m_commPort, m_environnement);
    return reglage.isEmpty()
               ? peripheriquePour(m_commPort, m_environnement, portsPresents()).value_or(QString())
               : reglage;
}

QString PortSerieQt::peripheriqueReel() const { return cheminReel(peripherique()); }

QString PortSerieQt::nomPort() const { return QStringLiteral("COM%1").arg(m_commPort); }

QString PortSerieQt::echec(const QString& raison) const
{
    const QString chemin = peripherique();
    const QString reel = cheminReel(chemin);
    const QString nom = reel == chemin ? chemin : QStringLiteral("%1 → %2").arg(chemin, reel);
    return QStringLiteral("%1 (%2) : %3").arg(nomPort(), nom, raison);
}

std::optional<QString> PortSerieQt::ouvrir()
{
    if (!m_chemin) {
        const QString choisi = peripherique();
        if (choisi.isEmpty())
            return texteAucunPeripherique(m_commPort, portsPresents());
        m_chemin = choisi;
    }
    const QString chemin = peripheriqueReel();
    struct stat info {};
    if (::stat(QFile::encodeName(chemin).constData(), &info) != 0) {
        if (errno == EACCES)
            return echec(raisonAccesRefuse(chemin));
        return echec(QStringLiteral("le périphérique n'existe pas."));
    }
    if (!S_ISCHR(info.st_mode))
        return echec(QStringLiteral("ce n'est pas un port série."));
    // Unix 98 pseudo-terminal slaves: what is written is at the far end at once.
    m_pseudoTerminal = major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
    if (accesRefuse(chemin))
        return echec(raisonAccesRefuse(chemin));

    m_perdu = false;
    m_emissionRefusee = false;
    m_raisonPerte.clear();
    m_port.setPortName(chemin);
    m_port.clearError();
    // The line is set before it is opened, so that it never runs at another speed.
    m_port.setBaudRate(m_parametres.vitesse);
    m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_parametres.bitsDonnees));
    m_port.setParity(pariteQt(m_parametres.parite));
    m_port.setStopBits(stopQt(m_parametres.bitsStop));
    m_port.setFlowControl(m_controleFlux);
    m_port.setReadBufferSize(kTamponReception);
    if (!m_port.open(QIODevice::ReadWrite)) {
        switch (m_port.error()) {
        case QSerialPort::PermissionError:
            return echec(QStringLiteral("le port est déjà utilisé par un autre programme."));
        case QSerialPort::DeviceNotFoundError:
            return echec(QStringLiteral("le périphérique n'existe pas."));
        case QSerialPort::UnsupportedOperationError:
            return echec(QStringLiteral("ce n'est pas un port série, ou il refuse les "
                                        "paramètres de ligne %1 bauds.")
                             .arg(m_parametres.vitesse));
        default:
            return echec(QStringLiteral("impossible d'ouvrir le port (détail du système : %1).")
                             .arg(m_port.errorString()));
        }
    }

    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        m_port.close();
        if (err == EWOULDBLOCK)
            return echec(QStringLiteral("le port est déjà utilisé par un autre programme."));
        return echec(QStringLiteral("impossible de réserver le port (détail du système : %1).")
                         .arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    return std::nullopt;
}

std::optional<QString> PortSerieQt::fermer()
{
    if (!m_port.isOpen())
        return std::nullopt;
    std::optional<QString> reste;
    m_abandonnes = 0;
    if (!m_perdu)
        reste = vider();
    m_port.close();
    return reste;
}

std::optional<QString> PortSerieQt::vider()
{
    // Whatever was written must leave before the line is given back: out of QSerialPort's
    // buffer, out of the driver's, then out of the UART, whose last bytes no count shows:
    // so the wait lasts at least the time the line needs for what was pending. All of it
    // within one deadline, so that a line that does not take data cannot hold the way out.
    const int fd = m_port.handle();
    const qint64 enAttente = octetsEnAttenteDEmission();
    const QDeadlineTimer limite(kDelaiVidageMax);
    const QDeadlineTimer tempsLigne(
        std::min<qint64>(dureeLigneMs(enAttente, m_parametres.vitesse), kDelaiVidageMax.count()));
    while (m_port.bytesToWrite() > 0 && !limite.hasExpired() &&
           m_port.waitForBytesWritten(int(std::max<qint64>(1, limite.remainingTime()))))
        ;
    int enFile = 0;
    while (m_port.bytesToWrite() == 0 && ::ioctl(fd, TIOCOUTQ, &enFile) == 0 && enFile > 0 &&
           !limite.hasExpired())
        QThread::msleep(5);
    const qint64 reste = octetsEnAttenteDEmission();
    m_abandonnes = reste;
    if (reste > 0) {
        // The rest would only hold the close in the driver: dropped, and said. (What a
        // pseudo-terminal took is at the far end already, and stays there.)
        if (!m_pseudoTerminal)
            ::tcflush(fd, TCOFLUSH);
        return echec(QStringLiteral("%1 octets n'ont pas pu être envoyés avant la fermeture : "
                                    "la ligne ne les prenait pas.")
                         .arg(reste));
    }
    if (m_pseudoTerminal)
        return std::nullopt; // no UART behind it
    unsigned int lsr = 0;
    if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0) {
        while (!(lsr & TIOCSER_TEMT) && !limite.hasExpired() &&
               ::ioctl(fd, TIOCSERGETLSR, &lsr) == 0)
            QThread::msleep(5);
    } else if (!tempsLigne.hasExpired()) {
        QThread::msleep(std::max<qint64>(0, tempsLigne.remainingTime()));
    }
    return std::nullopt;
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
    // for the event loop.
    m_perdu = true;
    // The system's own text is left out: after a hang-up it often names a stale error.
    m_raisonPerte = erreur == QSerialPort::ResourceError
                        ? QStringLiteral("le périphérique a été débranché ou la ligne raccrochée")
                        : QStringLiteral("erreur d'entrée-sortie sur la ligne");
    QMetaObject::invokeMethod(this, &PortSerieQt::fermerApresPerte, Qt::QueuedConnection);
}

void PortSerieQt::fermerApresPerte()
{
    m_port.close();
    Q_EMIT portPerdu(echec(QStringLiteral("le périphérique a disparu ou ne répond plus (%1). "
                                          "Le port est fermé ; les commandes ne sont plus "
                                          "envoyées. Il sera rouvert dès que le périphérique "
                                          "reviendra sous le même nom.")
                               .arg(m_raisonPerte)));
    surveiller();
    m_essais = 0;
    m_retour.start(); // it may be back already, or never have left
}

// Watches the folder that holds the device's name, or, while that folder is gone too, the
// nearest one above it that exists.
void PortSerieQt::surveiller()
{
    oublierDossiers();
    QDir dossier = QFileInfo(peripherique()).absoluteDir();
    while (!dossier.exists() && !dossier.isRoot())
        dossier.setPath(QFileInfo(dossier.path()).absolutePath());
    m_veille.addPath(dossier.path());
}

void PortSerieQt::surChangement()
{
    if (m_port.isOpen() || !m_chemin)
        return;
    surveiller();
    if (QFileInfo::exists(peripherique()) && !m_retour.isActive()) {
        m_essais = 0;
        m_retour.start();
    }
}

void PortSerieQt::essayerRetour()
{
    if (m_port.isOpen() || !QFileInfo::exists(peripherique()))
        return;
    if (ouvrir()) {
        if (++m_essais < kEssaisRetour)
            m_retour.start();
        return;
    }
    arreterAttente();
    Q_EMIT portRetrouve(echec(QStringLiteral("le périphérique est revenu : port rouvert, "
                                             "mêmes paramètres.")));
}

void PortSerieQt::arreterAttente()
{
    m_retour.stop();
    oublierDossiers();
}

void PortSerieQt::oublierDossiers()
{
    if (!m_veille.directories().isEmpty())
        m_veille.removePaths(m_veille.directories());
}

} // namespace volet
