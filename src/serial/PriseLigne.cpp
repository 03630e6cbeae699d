// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PriseLigne.h"

#include <QFile>

#include <algorithm>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace volet {

namespace {

// What the processes of /proc say of a device, in one walk, made before it is taken: the
// session whose controlling terminal it is (its stat, and its descriptors to show that it is
// this very device and not one of the same numbers elsewhere), and another process that has
// it open, whatever it locked. One that holds the master side of this pseudo-terminal (its
// fdinfo's tty-index) is its maker (socat, a test's own pair), not a holder. Descriptors
// that are not ours to see prove nothing.
struct Controlants {
    pid_t session = 0;
    pid_t detenteur = 0;
};

// The pseudo-terminal's index that the master open at `fd` of the process in `proc` makes.
long indexDuMaitre(int proc, const char* pid, const char* fd)
{
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "%.20s/fdinfo/%.20s", pid, fd);
    char texte[512];
    if (!lireFichierCourt(chemin, texte, sizeof texte, proc))
        return -1;
    const char* index = std::strstr(texte, "tty-index:");
    return index ? std::strtol(index + 10, nullptr, 10) : -1;
}

// `peripherique`: what stat() says of the device.
Controlants releverControlants(const struct stat& peripherique)
{
    Controlants releve;
    // A pseudo-terminal's slave is number N of its devpts: its maker's master says N.
    const long index =
        esclavePseudoTerminal(peripherique.st_rdev)
            ? long(major(peripherique.st_rdev) - 136) * 256 + long(minor(peripherique.st_rdev))
            : -1;
    const pid_t moi = ::getpid();
    std::mutex verrou; // the walk's threads share `releve`
    pourChaqueProcessusEnParallele([&](int proc, const char* pid, pid_t numero) {
        bool ouvert = false;
        bool maitre = false;
        pourChaquePeripheriqueOuvert(proc, pid, [&](int, const char* nom, const struct stat& info) {
            if (estLePeripherique(info, peripherique))
                ouvert = true;
            else if (index >= 0 && info.st_rdev == makedev(kMajeurTty, kMineurPtmx) &&
                     indexDuMaitre(proc, pid, nom) == index)
                maitre = true;
            return true;
        });
        if (!ouvert)
            return;
        // Its stat, which the kernel makes up at each read, only for those that have it open:
        // with 201 processes, the walk takes 2.1 ms instead of 3.6 ms.
        int session = 0;
        dev_t terminal = 0;
        const bool controle =
            lireStat(proc, pid, session, terminal) && terminal == peripherique.st_rdev;
        const std::lock_guard garde(verrou);
        if (controle && releve.session == 0)
            releve.session = session;
        if (!maitre && numero != moi && releve.detenteur == 0)
            releve.detenteur = numero;
    });
    return releve;
}

QList<gid_t> groupesDeLaSession()
{
    QList<gid_t> groupes(::getgroups(0, nullptr));
    if (::getgroups(int(groupes.size()), groupes.data()) < 0)
        groupes.clear();
    groupes.append(::getegid());
    return groupes;
}

// Why this user may not open the device at `chemin` (the real device): the group that may,
// and whether the account has it already but not this session, or else the owner who may.
EchecPort accesRefuse(const QByteArray& chemin)
{
    EchecPort e = echecDe(Cause::AccesRefuse);
    struct stat info {};
    if (::stat(chemin.constData(), &info) != 0)
        return e;
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        e.groupe = nomGroupe(info.st_gid);
        const group* g = ::getgrgid(info.st_gid);
        QList<QByteArray> membres;
        for (char** m = g ? g->gr_mem : nullptr; m && *m; ++m)
            membres.append(QByteArray(*m));
        // The real user's account: the one a login opens a session for.
        const passwd* p = ::getpwuid(::getuid());
        e.reconnexion = p && groupeAttenduALaConnexion(info.st_gid, QByteArray(p->pw_name),
                                                       p->pw_gid, membres, groupesDeLaSession());
    } else {
        e.proprietaire = nomCompte(info.st_uid);
    }
    return e;
}

// What the system's errno says of a device that would not open, in the port's words.
EchecPort echecDOuverture(int erreur, const QByteArray& chemin)
{
    switch (erreur) {
    // For all but root, a terminal another has made exclusive.
    case EBUSY: return echecDe(::geteuid() == 0 ? Cause::Occupe : Cause::ExclusifSansDetenteur);
    case EACCES:
    case EPERM: return accesRefuse(chemin);
    case ELOOP: return echecDe(Cause::BoucleLiens);
    case ENAMETOOLONG: return echecDe(Cause::NomTropLong);
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return echecDe(Cause::Absent);
    default: return echecDe(Cause::OuvertureImpossible, 0, texteErreurSysteme(erreur));
    }
}

// A session whose terminal the device is, then another process that has it open.
QList<EchecPort> echecsDesControlants(const Controlants& releve)
{
    QList<EchecPort> refus;
    if (releve.session > 0)
        refus.append(echecDe(Cause::TerminalDeSession, releve.session));
    if (releve.detenteur > 0) {
        EchecPort ouvert = echecDe(Cause::DejaOuvert);
        ouvert.pid = releve.detenteur;
        ouvert.programme = nomProcessus(releve.detenteur);
        refus.append(ouvert);
    }
    return refus;
}

// The line's settings in termios terms, raw: no echo, no line editing, no translation of
// any byte, reads that never wait; 300 Bd 8N1, no flow control. False when not 300 Bd.
bool regler(termios& t, const ParametresLigne& p)
{
    if (p.vitesse != 300)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(INPCK | PARMRK | IXON | IXOFF | IXANY);
    t.c_iflag |= IGNPAR;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return ::cfsetispeed(&t, B300) == 0 && ::cfsetospeed(&t, B300) == 0;
}

} // namespace

bool reglagesPris(const termios& demande, const termios& lu)
{
    constexpr tcflag_t kCadre = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    return ::cfgetospeed(&lu) == ::cfgetospeed(&demande) &&
           ::cfgetispeed(&lu) == ::cfgetispeed(&demande) &&
           (lu.c_cflag & kCadre) == (demande.c_cflag & kCadre);
}

namespace {

// This process's controlling terminal, 0 when it has none.
dev_t terminalDeCeProcessus()
{
    int session = 0;
    dev_t terminal = 0;
    return lireStat(AT_FDCWD, "/proc/self", session, terminal) ? terminal : 0;
}

// The checks made of the device `chemin` (the real one) before it is opened: a terminal
// that is neither the pseudo-terminal multiplexer nor a terminal of a session (/dev/tty,
// /dev/console, the one this program was started from), named in UTF-8, open to this
// user. `info` gets what stat() says of it.
ResultatPort verifierPeripherique(const QByteArray& chemin, struct stat& info)
{
    if (::stat(chemin.constData(), &info) != 0)
        return Echec{echecDOuverture(errno, chemin)};
    if (!S_ISCHR(info.st_mode))
        return Echec{echecDe(Cause::PasUnPortSerie)};
    if (info.st_rdev == makedev(kMajeurTty, kMineurPtmx))
        return Echec{echecDe(Cause::Multiplexeur)};
    if (!estUnTerminal(info.st_rdev))
        return Echec{echecDe(Cause::PasUnPortSerie)};
    // What is typed there goes to a session, and a set-up from the background would be
    // stopped by SIGTTOU: never taken.
    if (info.st_rdev == makedev(kMajeurTty, kMineurConsole))
        return Echec{echecDe(Cause::ConsoleDuNoyau)};
    if (info.st_rdev == makedev(kMajeurTty, kMineurTty) || info.st_rdev == terminalDeCeProcessus())
        return Echec{echecDe(Cause::TerminalDeSession, ::getsid(0))};
    // The device's own name shows in every message and lock: it is given the real device's,
    // which must be text.
    if (QFile::encodeName(QFile::decodeName(chemin)) != chemin)
        return Echec{echecDe(Cause::NomIllisible)};
    if (::access(chemin.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return Echec{accesRefuse(chemin)};
    return {};
}

} // namespace

bool groupeAttenduALaConnexion(gid_t groupe, const QByteArray& compte, gid_t groupePrincipal,
                               const QList<QByteArray>& membres, const QList<gid_t>& groupesSession)
{
    if (groupesSession.contains(groupe))
        return false;
    return groupePrincipal == groupe || (!compte.isEmpty() && membres.contains(compte));
}

PriseLigne::~PriseLigne()
{
    if (!m_fd.ouvert())
        return; // the locks go with m_verrous
    if (m_regle)
        ::tcsetattr(m_fd.fd(), TCSANOW, &m_avant);
    if (m_exclusif)
        ::ioctl(m_fd.fd(), TIOCNXCL);
    m_fd.fermer(); // before the locks, which go with m_verrous
}

QList<EchecPort> examinerLigne(const QByteArray& nomDonne, const QByteArray& nomsStables)
{
    const QByteArray chemin = cheminReel(nomDonne);
    struct stat info {};
    if (auto verifie = verifierPeripherique(chemin, info); !verifie)
        return {verifie.erreur()};
    QList<EchecPort> obstacles;
    if (auto verrous = VerrousPoses::lire(nomDonne, nomsStables); !verrous)
        obstacles.append(verrous.erreur());
    obstacles += echecsDesControlants(releverControlants(info));
    if (const auto flock = detenteurFlock(info))
        obstacles.append(echecDuFlock(flock));
    // One holder is said once, by what is seen of it first.
    QList<EchecPort> uns;
    for (const EchecPort& e : obstacles)
        if (e.pid <= 0 || std::none_of(uns.begin(), uns.end(),
                                       [&e](const EchecPort& u) { return u.pid == e.pid; }))
            uns.append(e);
    return uns;
}

std::chrono::milliseconds attenteApresBranchement(Cause cause, std::chrono::milliseconds age,
                                                  bool pseudoTerminal)
{
    const bool passager = cause == Cause::AccesRefuse || cause == Cause::Occupe ||
                          cause == Cause::DejaOuvert || cause == Cause::ExclusifSansDetenteur;
    if (!passager || pseudoTerminal || age >= kDelaiBranchement)
        return std::chrono::milliseconds{0};
    return kDelaiBranchement - std::max(age, std::chrono::milliseconds{0});
}

Resultat<PriseLigne, EchecPort> prendreLigneApresBranchement(const QByteArray& nomDonne,
                                                             const QByteArray& nomsStables,
                                                             const ParametresLigne& parametres)
{
    return prendreLigneApresBranchement(nomDonne, nomsStables, parametres,
                                        prendreLigne(nomDonne, nomsStables, parametres));
}

Resultat<PriseLigne, EchecPort> prendreLigneApresBranchement(const QByteArray& nomDonne,
                                                             const QByteArray& nomsStables,
                                                             const ParametresLigne& parametres,
                                                             Resultat<PriseLigne, EchecPort> essai)
{
    struct stat info {};
    if (essai || ::stat(cheminReel(nomDonne).constData(), &info) != 0)
        return essai;
    // The node's last change of rights is udev's, a moment after the plug-in.
    timespec maintenant{};
    ::clock_gettime(CLOCK_REALTIME, &maintenant);
    const auto age = std::chrono::seconds(maintenant.tv_sec - info.st_ctim.tv_sec) +
                     std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::nanoseconds(maintenant.tv_nsec - info.st_ctim.tv_nsec));
    const auto reste =
        attenteApresBranchement(essai.erreur().cause, age, esclavePseudoTerminal(info.st_rdev));
    if (reste.count() <= 0)
        return essai;
    std::this_thread::sleep_for(std::min(reste, kPasBranchement));
    return prendreLigneApresBranchement(nomDonne, nomsStables, parametres);
}

Resultat<PriseLigne, EchecPort> prendreLigne(const QByteArray& nomDonne,
                                             const QByteArray& nomsStables,
                                             const ParametresLigne& parametres)
{
    auto enCours = commencerPrise(nomDonne, nomsStables);
    if (!enCours)
        return Echec{enCours.erreur()};
    return acheverPrise(std::move(*enCours), parametres);
}

Resultat<PriseEnCours, EchecPort> commencerPrise(const QByteArray& nomDonne,
                                                 const QByteArray& nomsStables, std::launch quand)
{
    const QByteArray chemin = cheminReel(nomDonne);
    struct stat info {};
    if (auto verifie = verifierPeripherique(chemin, info); !verifie)
        return Echec{verifie.erreur()};

    PriseEnCours enCours;
    PriseLigne& prise = enCours.m_prise;
    // The program's own locks, under every name of the line, before the device is so much
    // as opened: another program's, whatever its format, refuses it.
    if (auto pose = prise.m_verrous.poser(nomDonne, nomsStables); !pose)
        return Echec{pose.erreur()};
    prise.m_fd =
        Descripteur(::open(chemin.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!prise.m_fd.ouvert()) {
        const int erreur = errno;
        EchecPort echec = echecDOuverture(erreur, chemin);
        // Refused by another's exclusive mode: its holder, if it is to be seen.
        if (echec.cause == Cause::ExclusifSansDetenteur)
            if (const QList<EchecPort> refus = echecsDesControlants(releverControlants(info));
                !refus.isEmpty())
                echec = refus.last();
        return Echec{echec};
    }
    if (::tcgetattr(prise.m_fd.fd(), &prise.m_avant) != 0)
        return Echec{echecDe(Cause::PasUnPortSerie)};
    if (const auto& avant = essais::avantLaReservation)
        avant(prise.m_fd.fd());
    // Held before anything else: a program that locks the descriptor (picocom, tio) holds it
    // by flock(); one that took the line exclusive, by TIOCEXCL, which keeps out all but
    // root: root is kept out too, unless nobody holds it (below). From here, other opens of
    // the device are refused (root's excepted).
    if (::flock(prise.m_fd.fd(), LOCK_EX | LOCK_NB) != 0) {
        const int erreur = errno;
        if (erreur != EWOULDBLOCK)
            return Echec{echecDe(Cause::ReservationImpossible, 0, texteErreurSysteme(erreur))};
        return Echec{echecDuFlock(detenteurFlock(prise.m_fd.fd()))};
    }
    int exclusif = 0;
    enCours.m_dejaExclusif = ::ioctl(prise.m_fd.fd(), TIOCGEXCL, &exclusif) == 0 && exclusif;
    if (!enCours.m_dejaExclusif)
        prise.m_exclusif = ::ioctl(prise.m_fd.fd(), TIOCEXCL) == 0;
    enCours.m_peripherique = info.st_rdev;
    // Then who else has it open, whatever it locked (picocom --nolock), now that no new
    // open comes in; a terminal that a session runs in (a pseudo-terminal reused after its
    // first owner left) is someone's keyboard.
    const auto relever = [info] { return echecsDesControlants(releverControlants(info)); };
    try {
        enCours.m_refus = std::async(quand, relever);
    } catch (const std::system_error&) {
        // No thread to be had (a process limit reached): made when it is awaited.
        enCours.m_refus = std::async(std::launch::deferred, relever);
    }
    return enCours;
}

Resultat<PriseLigne, EchecPort> acheverPrise(PriseEnCours enCours,
                                             const ParametresLigne& parametres)
{
    // Found, the hold gives everything back, its settings untouched.
    if (const QList<EchecPort> refus = enCours.m_refus.get(); !refus.isEmpty())
        return Echec{refus.first()};
    PriseLigne& prise = enCours.m_prise;
    // Exclusive with nobody to hold it, as only root sees (a program killed outright leaves
    // the mode behind): it is this hold's now, and said so. Root that does not see every
    // process (in a container) cannot tell.
    if (enCours.m_dejaExclusif && !voitTousLesProcessus())
        return Echec{echecDe(Cause::ExclusifSansDetenteur)};
    if (enCours.m_dejaExclusif) {
        prise.m_exclusif = true;
        prise.m_exclusifRepris = true;
    }

    // Ours now: set at once, so that the line never runs at another speed.
    prise.m_regle = true;
    termios t = prise.m_avant;
    termios lu{};
    if (!regler(t, parametres) || ::tcsetattr(prise.m_fd.fd(), TCSANOW, &t) != 0 ||
        ::tcgetattr(prise.m_fd.fd(), &lu) != 0 || !reglagesPris(t, lu))
        return Echec{echecDe(Cause::ParametresRefuses, parametres.vitesse)};
    prise.m_pseudoTerminal = esclavePseudoTerminal(enCours.m_peripherique);
    return std::move(prise);
}

} // namespace volet
