// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PortSerieQt.h"

#include "serial/VerrouLigne.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// The device a path leads to, through links, as bytes; the path itself when it leads
// nowhere.
QByteArray cheminReel(const QByteArray& chemin)
{
    char reel[PATH_MAX];
    return ::realpath(chemin.constData(), reel) ? QByteArray(reel) : chemin;
}

// A name as it can be shown: its UTF-8 as text, any other byte as "\xFF", its control
// characters escaped.
QString nomAffichable(const QByteArray& octets)
{
    QString texte;
    for (qsizetype i = 0; i < octets.size();) {
        const auto c = static_cast<unsigned char>(octets[i]);
        const qsizetype longueur = c < 0x80   ? 1
                                   : c < 0xC2 ? 0
                                   : c < 0xE0 ? 2
                                   : c < 0xF0 ? 3
                                   : c < 0xF5 ? 4
                                              : 0;
        const QByteArray sequence = octets.mid(i, std::max<qsizetype>(longueur, 1));
        const QString lu = QString::fromUtf8(sequence);
        if (longueur > 0 && sequence.size() == longueur && lu.toUtf8() == sequence &&
            !lu.contains(QChar::ReplacementCharacter)) {
            texte += lu;
            i += longueur;
        } else {
            texte += QLatin1String("\\x") +
                     QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    return sansControles(texte);
}

// Whether the process has this very device open: the same node of the same file system,
// since another container's /dev/pts/0 has the same numbers. Descriptors that are not
// ours to see prove nothing; their owner's terminal is not ours to open either (a terminal
// is its user's and the tty group's, who may only write to it).
bool tientLeTerminal(const QByteArray& pid, const struct stat& terminal)
{
    const QByteArray dossier = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(dossier.constData());
    if (!fds)
        return false;
    bool tient = false;
    while (const dirent* e = ::readdir(fds)) {
        struct stat info {};
        if (e->d_name[0] != '.' && ::stat((dossier + '/' + e->d_name).constData(), &info) == 0 &&
            info.st_rdev == terminal.st_rdev && info.st_dev == terminal.st_dev &&
            info.st_ino == terminal.st_ino) {
            tient = true;
            break;
        }
    }
    ::closedir(fds);
    return tient;
}

// The session whose controlling terminal is this device, or 0. TIOCGSID tells it only of
// the caller's own terminal (or at a pseudo-terminal's master end), so the processes say
// it: a process's stat names its controlling terminal, and its descriptors show that it
// is this device and not one of the same numbers elsewhere.
pid_t sessionDuTerminal(const struct stat& terminal)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    pid_t session = 0;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const QByteArray pid(e->d_name);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QLatin1String(pid)));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray ligne = stat.read(1024);
        // pid (comm) state ppid pgrp session tty_nr …; comm may hold anything but ends at
        // the last parenthesis.
        const QList<QByteArray> champs = ligne.mid(ligne.lastIndexOf(')') + 2).split(' ');
        if (champs.size() < 5)
            continue;
        const quint64 tty = champs[4].toULongLong();
        const unsigned majeur = (tty >> 8) & 0xfff;
        const unsigned mineur = (tty & 0xff) | ((tty >> 12) & 0xfff00);
        if (tty != 0 && majeur == major(terminal.st_rdev) && mineur == minor(terminal.st_rdev) &&
            tientLeTerminal(pid, terminal)) {
            session = pid_t(champs[3].toLongLong());
            break;
        }
    }
    ::closedir(proc);
    return session;
}

// Unix 98 pseudo-terminals: the multiplexer that makes them, and their slaves.
constexpr unsigned kMajeurTty = 5;
constexpr unsigned kMineurConsole = 1;
constexpr unsigned kMineurPtmx = 2;
bool esclavePseudoTerminal(dev_t d) { return major(d) >= 136 && major(d) <= 143; }

// The time the line needs for this many bytes, each with its start and stop bits.
qint64 dureeLigneMs(qint64 octets, int vitesse)
{
    return octets * 10 * 1000 / std::max(1, vitesse);
}

} // namespace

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
    connect(&m_port, &QSerialPort::readyRead, this, &PortSerie::donneesRecues);
    connect(&m_port, &QSerialPort::errorOccurred, this, &PortSerieQt::surErreur);
    connect(&m_veille, &QFileSystemWatcher::directoryChanged, this, &PortSerieQt::surChangement);
    m_retour.setSingleShot(true);
    connect(&m_retour, &QTimer::timeout, this, &PortSerieQt::essayerRetour);
}

QStringList PortSerieQt::consolesDuSysteme()
{
    QFile actives(QStringLiteral("/sys/class/tty/console/active"));
    if (!actives.open(QIODevice::ReadOnly))
        return {};
    return lireConsoles(actives.read(4096));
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
    if (!ouvert)
        return fermer();
    if (portOpen())
        return std::nullopt;
    if (auto echoue = ouvrir())
        return echoue->message;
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

QString PortSerieQt::nomPort() const { return QStringLiteral("COM%1").arg(m_commPort); }

QString PortSerieQt::echec(const QString& raison) const
{
    const QString chemin = peripherique();
    const QString reel = peripheriqueReel();
    const QString nom = reel == chemin ? chemin : QStringLiteral("%1 → %2").arg(chemin, reel);
    return QStringLiteral("%1 (%2) : %3").arg(nomPort(), nom, raison);
}

PortSerieQt::Refus PortSerieQt::refus(EtatLigne etat, const QString& detail,
                                      const QString& raison) const
{
    return {etat, detail, echec(raison)};
}

std::optional<PortSerieQt::Refus> PortSerieQt::ouvrir()
{
    if (!m_chemin) {
        const QByteArray choisi = cheminOctets();
        if (choisi.isEmpty())
            return Refus{EtatLigne::Refuse, QStringLiteral("aucun port série ne convient"),
                         texteAucunPeripherique(m_commPort, portsPresents())};
        m_chemin = choisi;
    }
    const QByteArray chemin = cheminReel(*m_chemin);
    const QString nom = QFile::decodeName(chemin);
    struct stat info {};
    if (::stat(chemin.constData(), &info) != 0) {
        switch (errno) {
        case EACCES: return refus(EtatLigne::SansDroits, QString(), raisonAccesRefuse(nom));
        case ELOOP:
            return refus(EtatLigne::Refuse, QStringLiteral("boucle de liens"),
                         QStringLiteral("le nom mène à une boucle de liens symboliques, qui ne "
                                        "finit sur aucun périphérique."));
        case ENAMETOOLONG:
            return refus(EtatLigne::Refuse, QStringLiteral("nom trop long"),
                         QStringLiteral("le nom du périphérique est trop long pour le système."));
        default:
            return refus(EtatLigne::Perdu, QString(),
                         QStringLiteral("le périphérique n'existe pas."));
        }
    }
    if (!S_ISCHR(info.st_mode))
        return refus(EtatLigne::Refuse, QStringLiteral("pas un port série"),
                     QStringLiteral("ce n'est pas un port série."));
    if (info.st_rdev == makedev(kMajeurTty, kMineurPtmx))
        return refus(EtatLigne::Refuse, QStringLiteral("pas un port série"),
                     QStringLiteral("ce n'est pas un port série, mais le multiplexeur qui crée "
                                    "les pseudo-terminaux : chaque ouverture en ferait un "
                                    "nouveau, sans personne au bout."));
    m_pseudoTerminal = esclavePseudoTerminal(info.st_rdev);
    // QSerialPort could not tell that its name is not UTF-8 text: it is given the real
    // device's, which is.
    if (QFile::encodeName(nom) != chemin)
        return refus(EtatLigne::Refuse, QStringLiteral("nom illisible"),
                     QStringLiteral("le périphérique lui-même a un nom qui n'est pas du texte "
                                    "UTF-8 : le nommer par un lien qui en a un."));
    if (accesRefuse(nom))
        return refus(EtatLigne::SansDroits, QString(), raisonAccesRefuse(nom));

    // Another program's lock, whatever its format, before the device is so much as opened.
    const Verrou verrou = examinerVerrous(chemin);
    if (verrou.etat == Verrou::Etat::Detenu)
        return refus(
            EtatLigne::Occupe, texteDetenteur(verrou),
            QStringLiteral("le port est déjà utilisé par %1.").arg(texteDetenteur(verrou)));
    if (verrou.etat == Verrou::Etat::Refuse)
        return refus(EtatLigne::Refuse, QStringLiteral("verrou invalide"), verrou.raison);

    // A terminal that a session runs in (a pseudo-terminal reused after its first owner
    // left, a login line) is someone's keyboard: the kernel tells it by a session id.
    // Opened without becoming ours, and held until QSerialPort has it, so that opening
    // twice does not hang the line up in between.
    const int sonde = ::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (sonde < 0) {
        const int err = errno;
        if (err == EBUSY)
            return refus(EtatLigne::Occupe, QStringLiteral("un autre programme"),
                         QStringLiteral("le port est déjà utilisé par un autre programme."));
        if (err == EACCES || err == EPERM)
            return refus(EtatLigne::SansDroits, QString(), raisonAccesRefuse(nom));
        if (err == ENOENT || err == ENXIO || err == ENODEV)
            return refus(EtatLigne::Perdu, QString(),
                         QStringLiteral("le périphérique n'existe pas."));
        return refus(EtatLigne::Refuse, QString::fromLocal8Bit(std::strerror(err)),
                     QStringLiteral("impossible d'ouvrir le port (détail du système : %1).")
                         .arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    const auto fermerSonde = qScopeGuard([sonde] { ::close(sonde); });
    pid_t session = 0;
    if (::ioctl(sonde, TIOCGSID, &session) == 0 || (session = sessionDuTerminal(info)) > 0)
        return refus(EtatLigne::Refuse, QStringLiteral("terminal d'une session en cours"),
                     QStringLiteral("c'est le terminal d'une session en cours (session %1) : "
                                    "ce qui s'y tape irait au volet. Il n'est pas pris.")
                         .arg(session));
    if (!m_averti && !reglage().isEmpty() &&
        (m_consoles.contains(nom) || info.st_rdev == makedev(kMajeurTty, kMineurConsole))) {
        m_averti = true;
        Q_EMIT avertissement(
            echec(QStringLiteral("ce périphérique est la console du système : il est ouvert "
                                 "comme VOLET_COM%1 le demande, et réglé à %2 bauds ; les "
                                 "messages du noyau y passeront aussi.")
                      .arg(m_commPort)
                      .arg(m_parametres.vitesse)));
    }

    m_perdu = false;
    m_emissionRefusee = false;
    m_raisonPerte.clear();
    m_port.setPortName(nom);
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
            return refus(EtatLigne::Occupe, QStringLiteral("un autre programme"),
                         QStringLiteral("le port est déjà utilisé par un autre programme."));
        case QSerialPort::DeviceNotFoundError:
            return refus(EtatLigne::Perdu, QString(),
                         QStringLiteral("le périphérique n'existe pas."));
        case QSerialPort::UnsupportedOperationError:
            return refus(EtatLigne::Refuse, QStringLiteral("pas un port série"),
                         QStringLiteral("ce n'est pas un port série, ou il refuse les "
                                        "paramètres de ligne %1 bauds.")
                             .arg(m_parametres.vitesse));
        default:
            return refus(EtatLigne::Refuse, m_port.errorString(),
                         QStringLiteral("impossible d'ouvrir le port (détail du système : %1).")
                             .arg(m_port.errorString()));
        }
    }

    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        m_port.close();
        if (err == EWOULDBLOCK)
            return refus(EtatLigne::Occupe, QStringLiteral("un autre programme"),
                         QStringLiteral("le port est déjà utilisé par un autre programme."));
        return refus(EtatLigne::Refuse, QString::fromLocal8Bit(std::strerror(err)),
                     QStringLiteral("impossible de réserver le port (détail du système : %1).")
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
    m_etatAttente = EtatLigne::Perdu;
    m_detailAttente.clear();
    m_pause = kPremierePause;
    surveiller();
    m_retour.start(kDelaiApresChangement); // it may be back already, or never have left
}

// Watches the folder that holds the device's name, or, while that folder is gone too, the
// nearest one above it that exists.
void PortSerieQt::surveiller()
{
    oublierDossiers();
    QDir dossier = QFileInfo(QFile::decodeName(cheminOctets())).absoluteDir();
    while (!dossier.exists() && !dossier.isRoot())
        dossier.setPath(QFileInfo(dossier.path()).absolutePath());
    m_veille.addPath(dossier.path());
}

// A busy folder (/dev while devices come and go) changes many times a second: the watch
// is dropped until the try, which sets it again before it looks, so that a burst costs
// one wake-up and one try.
void PortSerieQt::surChangement()
{
    if (m_port.isOpen() || !m_chemin)
        return;
    oublierDossiers();
    if (!m_retour.isActive() || m_retour.remainingTimeAsDuration() > kDelaiApresChangement)
        m_retour.start(kDelaiApresChangement);
}

void PortSerieQt::essayerRetour()
{
    if (m_port.isOpen() || !m_chemin)
        return;
    surveiller();
    if (const auto echoue = ouvrir()) {
        changerAttente(echoue->etat, echoue->detail);
        m_retour.start(m_pause);
        m_pause = std::min(m_pause * 2, kPauseMax);
        return;
    }
    arreterAttente();
    Q_EMIT portRetrouve(echec(QStringLiteral("le périphérique est revenu : port rouvert, "
                                             "mêmes paramètres.")));
}

void PortSerieQt::changerAttente(EtatLigne etat, const QString& detail)
{
    if (etat == m_etatAttente && detail == m_detailAttente)
        return;
    m_etatAttente = etat;
    m_detailAttente = detail;
    Q_EMIT etatAttente(etat, detail);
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
