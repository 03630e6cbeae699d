// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Descripteur.h"
#include "common/Resultat.h"
#include "serial/EchecPort.h"
#include "serial/ParametresLigne.h"
#include "serial/VerrouLigne.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <future>

#include <sys/types.h>
#include <termios.h>

namespace volet {

class PriseEnCours;

// A line taken by prendreLigne. Destroying the hold gives all of it back, in this order:
// the settings it had before, the exclusive open, the descriptor (its flock with it), then
// the locks that are still the files this process made.
class PriseLigne {
public:
    PriseLigne(PriseLigne&& autre) noexcept = default; // and no copy, no assignment
    ~PriseLigne();

    int descripteur() const { return m_fd.fd(); }
    bool pseudoTerminal() const { return m_pseudoTerminal; } // no UART behind it
    // The line was left exclusive by a program gone (only root gets past that): it is this
    // hold's to clear now.
    bool exclusifRepris() const { return m_exclusifRepris; }

private:
    friend class PriseEnCours;
    friend Resultat<PriseEnCours, EchecPort> commencerPrise(const QByteArray&, const QByteArray&,
                                                            std::launch);
    friend Resultat<PriseLigne, EchecPort> acheverPrise(PriseEnCours, const ParametresLigne&);
    PriseLigne() = default;

    Descripteur m_fd;
    bool m_exclusif = false; // TIOCEXCL is ours to clear
    bool m_regle = false;    // m_avant holds what to give back
    termios m_avant{};
    VerrousPoses m_verrous;
    bool m_pseudoTerminal = false;
    bool m_exclusifRepris = false;
};

// A line held and not yet set up: its locks made, its device open, flock() and TIOCEXCL taken,
// its settings untouched, and the survey of who else has it open under way. Destroyed, it
// waits for the survey and gives everything back.
class PriseEnCours {
public:
    PriseEnCours(PriseEnCours&& autre) noexcept = default; // and no copy, no assignment
    ~PriseEnCours() = default;

private:
    friend Resultat<PriseEnCours, EchecPort> commencerPrise(const QByteArray&, const QByteArray&,
                                                            std::launch);
    friend Resultat<PriseLigne, EchecPort> acheverPrise(PriseEnCours, const ParametresLigne&);
    PriseEnCours() = default;

    PriseLigne m_prise;
    bool m_dejaExclusif = false; // another's TIOCEXCL, found on the line
    dev_t m_peripherique = 0;
    // Destroyed first: the survey ends before the line is given back.
    std::future<QList<EchecPort>> m_refus;
};

// The first half of prendreLigne: the device checked, the locks made, the device opened,
// flock() and TIOCEXCL taken, and the survey of its other holders started; `quand` is
// std::launch::async to run it on a thread of its own meanwhile, deferred to run it in
// acheverPrise.
[[nodiscard]] Resultat<PriseEnCours, EchecPort>
commencerPrise(const QByteArray& nomDonne, const QByteArray& nomsStables,
               std::launch quand = std::launch::deferred);
// The second half: the survey's answer awaited, then the line set raw to `parametres` and
// read back. A holder found gives everything back, the settings untouched.
[[nodiscard]] Resultat<PriseLigne, EchecPort> acheverPrise(PriseEnCours enCours,
                                                           const ParametresLigne& parametres);

// Takes the line that `nomDonne` leads to, in the order that touches nothing of another
// program's: the device checked (a terminal that is neither the pseudo-terminal
// multiplexer nor a session's own, named in UTF-8, open to this user), the locks made under
// every name of the line (udev's, in `nomsStables`, with them), the device opened once,
// flock() and TIOCEXCL taken (refused if another holds either), then refused if it is a
// session's terminal or another process has it open (Controlants), and only then the line
// set raw to `parametres`, read back. Either the hold, or why not: nothing is left behind,
// nothing of the line changed. (On a real UART the open itself raises DTR and RTS.)
[[nodiscard]] Resultat<PriseLigne, EchecPort> prendreLigne(const QByteArray& nomDonne,
                                                           const QByteArray& nomsStables,
                                                           const ParametresLigne& parametres);

// How long a first open keeps trying a device that refused it for `cause` when it appeared
// `age` ago: a device just plugged in is not settled, udev still setting its rights and
// ModemManager probing it, so "accès refusé" and "occupé" are tried again until it is
// kDelaiBranchement old. Zero for any other cause, an older device, or a pseudo-terminal,
// which no plug-in makes.
inline constexpr std::chrono::milliseconds kDelaiBranchement{3000};
std::chrono::milliseconds attenteApresBranchement(Cause cause, std::chrono::milliseconds age,
                                                  bool pseudoTerminal);

// prendreLigne, tried again every kPasBranchement for as long as attenteApresBranchement
// says: a wait of kDelaiBranchement at most, only for a device that new.
inline constexpr std::chrono::milliseconds kPasBranchement{100};
// `essai`, when given, is the first try, already made.
[[nodiscard]] Resultat<PriseLigne, EchecPort>
prendreLigneApresBranchement(const QByteArray& nomDonne, const QByteArray& nomsStables,
                             const ParametresLigne& parametres);
[[nodiscard]] Resultat<PriseLigne, EchecPort>
prendreLigneApresBranchement(const QByteArray& nomDonne, const QByteArray& nomsStables,
                             const ParametresLigne& parametres,
                             Resultat<PriseLigne, EchecPort> essai);

// What would keep prendreLigne from the line, looked at without opening the device nor
// making or removing any lock, in the order the open meets them: the device's checks (alone
// when they fail), a lock of any of its names, a session whose terminal it is, a process that
// has it open, one that holds its flock(). Empty when none: what only an open shows (another
// program's TIOCEXCL, settings the driver refuses) is not seen.
QList<EchecPort> examinerLigne(const QByteArray& nomDonne, const QByteArray& nomsStables);

// Whether the line holds what was asked of it, as read back: a driver may take what it can
// of a request and say nothing. The speeds, and the frame (size, parity, stop bits,
// hardware flow control).
bool reglagesPris(const termios& demande, const termios& lu);

// Whether `groupe` is the account's in the group database (its primary group, or `compte`
// among the group's `membres`) while the running session, with `groupesSession`, does not
// have it: the group was given after the session opened, and only a new login brings it.
bool groupeAttenduALaConnexion(gid_t groupe, const QByteArray& compte, gid_t groupePrincipal,
                               const QList<QByteArray>& membres,
                               const QList<gid_t>& groupesSession);

} // namespace volet
