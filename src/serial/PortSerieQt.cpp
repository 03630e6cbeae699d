// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerieQt.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

QString groupeProprietaire(const QString& chemin)
{
    struct stat info {};
    if (::stat(QFile::encodeName(chemin).constData(), &info) != 0)
        return {};
    if (const group* g = ::getgrgid(info.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(info.st_gid);
}

bool accesRefuse(const QString& chemin)
{
    return ::access(QFile::encodeName(chemin).constData(), R_OK | W_OK) != 0 &&
           (errno == EACCES || errno == EPERM);
}

} // namespace

PortSerieQt::PortSerieQt(QProcessEnvironment environnement, QObject* parent)
    : PortSerie(parent)
    , m_environnement(std::move(environnement))
{
    connect(&m_port, &QSerialPort::readyRead, this, &PortSerie::donneesRecues);
    connect(&m_port, &QSerialPort::errorOccurred, this, &PortSerieQt::surErreur);
}

PortSerieQt::~PortSerieQt() { fermer(); }

void PortSerieQt::setCommPort(qint16 numero) { m_commPort = numero; }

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
    if (ouvert)
        return portOpen() ? std::nullopt : ouvrir();
    fermer();
    return std::nullopt;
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

void PortSerieQt::output(const QByteArray& octets)
{
    if (!portOpen() || octets.isEmpty())
        return;
    // QSerialPort buffers the whole write; a failure comes back through errorOccurred.
    m_port.write(octets);
}

QString PortSerieQt::peripherique() const { return peripheriquePour(m_commPort, m_environnement); }

QString PortSerieQt::nomPort() const { return QStringLiteral("COM%1").arg(m_commPort); }

QString PortSerieQt::echec(const QString& raison) const
{
    return QStringLiteral("%1 (%2) : %3").arg(nomPort(), peripherique(), raison);
}

std::optional<QString> PortSerieQt::ouvrir()
{
    const QString chemin = peripherique();
    if (!QFileInfo::exists(chemin))
        return echec(QStringLiteral("le périphérique n'existe pas."));

    m_perdu = false;
    m_raisonPerte.clear();
    m_port.setPortName(chemin);
    m_port.clearError();
    if (!m_port.open(QIODevice::ReadWrite)) {
        const auto code = m_port.error();
        const QString raison = m_port.errorString();
        if (accesRefuse(chemin)) {
            return echec(
                QStringLiteral("accès refusé. L'utilisateur doit appartenir au groupe « %1 » "
                               "qui possède le périphérique (dialout sous Debian).")
                    .arg(groupeProprietaire(chemin)));
        }
        if (code == QSerialPort::PermissionError)
            return echec(QStringLiteral("le port est déjà utilisé par un autre programme."));
        if (code == QSerialPort::DeviceNotFoundError)
            return echec(QStringLiteral("le périphérique n'existe pas."));
        if (code == QSerialPort::UnsupportedOperationError)
            return echec(
                QStringLiteral("ce n'est pas un port série (détail du système : %1).").arg(raison));
        return echec(
            QStringLiteral("impossible d'ouvrir le port (détail du système : %1).").arg(raison));
    }

    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        m_port.close();
        if (err == EWOULDBLOCK)
            return echec(QStringLiteral("le port est déjà utilisé par un autre programme."));
        return echec(QStringLiteral("impossible de réserver le port (détail du système : %1).")
                         .arg(QString::fromLocal8Bit(std::strerror(err))));
    }

    const bool regle =
        m_port.setBaudRate(m_parametres.vitesse) &&
        m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_parametres.bitsDonnees)) &&
        m_port.setParity(pariteQt(m_parametres.parite)) &&
        m_port.setStopBits(stopQt(m_parametres.bitsStop)) && m_port.setFlowControl(m_controleFlux);
    if (!regle) {
        const QString raison = m_port.errorString();
        m_port.close();
        return echec(QStringLiteral("le périphérique refuse les paramètres de ligne, ce n'est sans "
                                    "doute pas un port série (détail du système : %1).")
                         .arg(raison));
    }
    return std::nullopt;
}

void PortSerieQt::fermer()
{
    if (!m_port.isOpen())
        return;
    if (!m_perdu)
        vider();
    m_port.close();
}

void PortSerieQt::vider()
{
    // Whatever was written must leave before the line is given back: first out of
    // QSerialPort's buffer, then out of the driver's. The wait is bounded by what the line
    // can carry, so a stuck line (flow control held off) cannot hang the way out.
    const int fd = m_port.handle();
    int enFile = 0;
    ::ioctl(fd, TIOCOUTQ, &enFile);
    const qint64 octets = m_port.bytesToWrite() + enFile;
    const qint64 dureeLigneMs = octets * 10 * 1000 / std::max(1, m_parametres.vitesse);
    const QDeadlineTimer limite(kDelaiVidage.count() + dureeLigneMs);
    while (m_port.bytesToWrite() > 0 && !limite.hasExpired() &&
           m_port.waitForBytesWritten(int(std::max<qint64>(1, limite.remainingTime()))))
        ;
    while (::ioctl(fd, TIOCOUTQ, &enFile) == 0 && enFile > 0 && !limite.hasExpired())
        QThread::msleep(5);
    // What is left sits in the UART itself; without flow control it always drains.
    if (m_controleFlux == QSerialPort::NoFlowControl)
        ::tcdrain(fd);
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
    static const char* const kRaisons[] = {"erreur de lecture", "erreur d'écriture",
                                           "le périphérique n'est plus disponible"};
    const int genre = erreur == QSerialPort::ReadError    ? 0
                      : erreur == QSerialPort::WriteError ? 1
                                                          : 2;
    m_raisonPerte = QString::fromUtf8(kRaisons[genre]) + QStringLiteral(", détail du système : ") +
                    m_port.errorString();
    QMetaObject::invokeMethod(this, &PortSerieQt::fermerApresPerte, Qt::QueuedConnection);
}

void PortSerieQt::fermerApresPerte()
{
    m_port.close();
    Q_EMIT portPerdu(
        echec(QStringLiteral("le périphérique a disparu ou ne répond plus (%1). "
                             "Le port est fermé ; les commandes ne sont plus envoyées.")
                  .arg(m_raisonPerte)));
}

} // namespace volet
