// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/ErreursSysteme.h"
#include "common/Resultat.h"
#include "serial/ParametresLigne.h"

#include <QList>
#include <QString>

namespace volet {

// Ferme: never opened, or closed. Perdu: waiting for the device to come back. Occupe,
// SansDroits, Refuse: it is back, but held by another program, not yet open to this user,
// or refused for another reason. PerduSansRetour: gone for good (a pseudo-terminal).
enum class EtatLigne { Ferme, Ouvert, Perdu, Rouvert, Occupe, SansDroits, Refuse, PerduSansRetour };

// What the status bar says of the line, the state first, where a narrow window keeps it:
// "COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1", on one line whatever the name holds.
// `detail`: the holder (Occupe), the reason (Refuse), or the other node the device came
// back as (Rouvert).
QString texteEtatLigne(qint16 numero, const QString& peripherique,
                       const ParametresLigne& parametres, EtatLigne etat,
                       const QString& detail = QString());

// Why a setting, an open, a write or a close failed, or the line was lost.
enum class Cause {
    Aucune,                // nothing failed
    ParametresInvalides,   // detail: what the settings text gets wrong
    AucunPeripherique,     // presents: the serial ports the system lists
    Absent,                // the device is not there
    AccesRefuse,           // groupe or proprietaire, when the device says who may open it
    BoucleLiens,           // the name's links go round
    NomTropLong,           // the name is longer than the system takes
    PasUnPortSerie,        // not a character device
    Multiplexeur,          // /dev/ptmx
    NomIllisible,          // the device's own name is no UTF-8 text
    Occupe,                // programme, pid: the holder, when its lock or /proc tells it
    DejaOuvert,            // programme, pid: a process that has the device open
    ExclusifSansDetenteur, // exclusive (TIOCEXCL), and no process that this user can see
                           // has it open
    VerrouHomonyme,        // fichier, programme, pid, detail: a link's name, locked for
                           // another device by a link of the same name
    PasUnVerrou,           // fichier, mode: what stands at the lock's place
    VerrouIllisible,       // fichier, detail
    VerrouTropGrand,       // fichier, nombre: its size in bytes
    VerrouPerimeDAutrui,   // fichier, proprietaire: the lock's owner, who alone may remove it
    VerrouPerimeTenace,    // fichier, detail
    VerrouImpossible,      // fichier, detail: why the program's own lock cannot be made
    TerminalDeSession,     // nombre: the session
    ConsoleDuNoyau,        // /dev/console
    ParametresRefuses,     // nombre: the speed
    OuvertureImpossible,   // detail: the system's words
    ReservationImpossible, // detail: the system's words
    EmissionRefusee,       // nombre: the bytes still waiting to leave
    NonEnvoyes,            // nombre: the bytes a close dropped
    Debranche,             // the device went away or the line hung up
    ErreurEntreeSortie,    // a read or a write failed
};

// The port as its sentences name it first, "COM1 (/dev/com1 → /dev/ttyUSB0)": as shown,
// escapes and all.
struct NomPort {
    qint16 commPort = 1;
    QString peripherique;
    QString peripheriqueReel;
};

// A cause and the facts that go with it: what a ResultatPort holds when a step failed. The
// port fills in its name where it says what failed.
struct EchecPort : NomPort {
    Cause cause = Cause::Aucune;
    QString programme;
    qint64 pid = 0;
    QString groupe;
    QString proprietaire;
    QString fichier;
    unsigned mode = 0;
    QString detail;
    qint64 nombre = 0;
    QList<PortPresent> presents;
    bool sansRetour = false;  // a loss: the device is of a kind that never comes back
    bool reconnexion = false; // AccesRefuse: the account has the group, not this session
    bool pistes = false;      // Absent: the ports present (`presents`) and where to look
};

// A step of the port that may fail, and why.
using ResultatPort = Resultat<void, EchecPort>;

// A failure of this cause, with the count or the system's words that go with it.
EchecPort echecDe(Cause cause, qint64 nombre = 0, const QString& detail = QString());

// The whole French sentence, "COM1 (/dev/ttyUSB0) : le port est déjà utilisé par minicom
// (PID 1234).", or an empty text when nothing failed.
QString texteEchec(const EchecPort& echec);

// The failure alone, as the whole sentence says it after the port's name: "accès refusé. …".
QString texteRaison(const EchecPort& echec);

// What the port tells that is no failure, worded as a failure is, its name first: the
// device back after a loss (under the node `ailleurs`, when it came back as another), and
// the console, opened because the setting `demandePar` names it, set to `vitesse`.
QString texteRetour(const NomPort& port, const QString& ailleurs = QString());
QString texteConsole(const NomPort& port, const QString& demandePar, int vitesse);
// The line, found exclusive with no process holding it, taken all the same (by root).
QString texteExclusifRepris(const NomPort& port);

// While the device is away, the state of the line that the failure leaves, and the short
// reason beside it in the status bar ("pas un port série").
EtatLigne etatEnAttente(Cause cause);
QString detailEnAttente(const EchecPort& echec);

} // namespace volet
