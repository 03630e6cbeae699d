// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "EchecPort.h"

#include "common/Echappement.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace volet {

namespace {

// The state alone, as the status bar says it after the port's name.
QString texteEtat(EtatLigne etat, const QString& detail)
{
    switch (etat) {
    case EtatLigne::Ferme: return QStringLiteral("fermé");
    case EtatLigne::Ouvert: return QStringLiteral("ouvert");
    case EtatLigne::Perdu: return QStringLiteral("perdu, en attente du retour du périphérique");
    case EtatLigne::Rouvert:
        return detail.isEmpty() ? QStringLiteral("rouvert")
                                : QStringLiteral("rouvert, revenu sous %1").arg(detail);
    case EtatLigne::PerduSansRetour:
        return QStringLiteral("perdu ; un pseudo-terminal ne revient pas");
    case EtatLigne::Occupe:
        return QStringLiteral("perdu ; revenu, mais déjà utilisé par %1 : en attente qu'il le "
                              "libère")
            .arg(detail);
    case EtatLigne::SansDroits:
        return QStringLiteral("perdu ; revenu, mais accès refusé : en attente des droits");
    case EtatLigne::Refuse:
        return QStringLiteral("perdu ; revenu, mais refusé (%1) : en attente").arg(detail);
    }
    // Reached only by a value outside the enum: the switch has no default, so a compiler that
    // warns about unhandled enumerators points at a state added without its text.
    return {};
}

// The holder as the status bar names it: "minicom (PID 1234)", "un autre programme".
QString texteDetenteur(const EchecPort& e)
{
    const QString qui = e.programme.isEmpty() ? QStringLiteral("un autre programme") : e.programme;
    // A pid of 0, the default, means the process is not known and leaves the parenthesis out. The
    // two facts are independent: no name with pid 1234 gives "un autre programme (PID 1234)".
    return e.pid > 0 ? QStringLiteral("%1 (PID %2)").arg(qui, QString::number(e.pid)) : qui;
}

// The serial ports present, one a line after `debut`, each with its name by identity and
// the console said as such.
QString lignesDesPresents(const QList<PortPresent>& presents, const QString& debut)
{
    QString texte;
    for (const PortPresent& p : presents) {
        // `debut` brings its own line break, so the text starts with one and ends without: callers
        // append it straight after "présents :" and can add another paragraph behind it.
        texte += debut + p.chemin;
        if (!p.description.isEmpty())
            texte += QStringLiteral(" (%1)").arg(p.description);
        if (!p.parIdentite.isEmpty())
            texte += QStringLiteral(", ou ") + p.parIdentite;
        // The console stays in the list, with its warning, so that the user recognises it instead
        // of wondering why a port is missing.
        if (p.console)
            texte += QStringLiteral(" — la console du système, à ne pas prendre");
    }
    return texte;
}

// Where to look further, whatever went wrong with the choice of the device.
QString texteOuRegarder()
{
    return QStringLiteral("\nLes adaptateurs branchés, sous le nom qui reste le leur : ls "
                          "/dev/serial/by-id/\nPour tout examiner : volet --diagnostic");
}

QString texteAucunPeripherique(int commPort, const QList<PortPresent>& presents)
{
    // COM numbers start at 1 and ttyS numbers at 0, hence the minus one: COM3 is looked for as
    // /dev/ttyS2. Chained arg() calls are harmless here, since digits cannot bring in a new "%2".
    QString texte = QStringLiteral("COM%1 : aucun port série ne convient (ni VOLET_COM%1, ni "
                                   "/dev/ttyS%2, ni un adaptateur USB seul).")
                        .arg(commPort)
                        .arg(commPort - 1);
    if (presents.isEmpty()) {
        texte += QStringLiteral("\nAucun port série n'est présent.");
    } else {
        texte += QStringLiteral("\nPorts série présents :") +
                 lignesDesPresents(presents, QStringLiteral("\n  "));
    }
    // The example is one the user may take: never the console, and by the name that stays
    // the adapter's wherever it is plugged.
    const auto libre = std::find_if(presents.begin(), presents.end(),
                                    [](const PortPresent& p) { return !p.console; });
    // With no port present, or none but consoles, the example falls back on /dev/ttyUSB0, so the
    // line to copy is complete in every case. A free port without a name by identity is given by
    // its plain path.
    const QString exemple = libre == presents.end()        ? QStringLiteral("/dev/ttyUSB0")
                            : libre->parIdentite.isEmpty() ? libre->chemin
                                                           : libre->parIdentite;
    // Both ways: a start from the desktop's launcher, which gives no variable, cannot be told
    // apart reliably from one in a terminal.
    texte += QStringLiteral("\nPour en choisir un :\n  dans ~/.config/volet/volet.conf (le lanceur "
                            "du bureau ne donne pas de variable), cette ligne :\n    "
                            "COM%1=%2\n  ou au lancement : VOLET_COM%1=%2 volet")
                 .arg(QString::number(commPort), exemple);
    return texte + texteOuRegarder();
}

// Completes "accès refusé.", which is why each sentence starts with a space. The new-login case
// has to be tested first: it also has a group, and the next test would tell the user to join a
// group the account is already in. When accesRefuse could not stat the device, both names are
// empty and nothing is added.
QString quiPeut(const EchecPort& e)
{
    if (!e.groupe.isEmpty() && e.reconnexion)
        return QStringLiteral(" Le compte est déjà dans le groupe « %1 » qui possède le "
                              "périphérique, mais pas la session en cours, ouverte avant : "
                              "fermer la session et la rouvrir (id montrera alors ce groupe).")
            .arg(e.groupe);
    if (!e.groupe.isEmpty())
        return QStringLiteral(" L'utilisateur doit appartenir au groupe « %1 », qui possède le "
                              "périphérique : sudo adduser $USER %1, puis fermer la session et "
                              "la rouvrir.")
            .arg(e.groupe);
    if (!e.proprietaire.isEmpty())
        return QStringLiteral(" Seul son propriétaire, « %1 », peut ouvrir ce périphérique.")
            .arg(e.proprietaire);
    return {};
}

// Who can remove another account's stale lock: its owner or root. When the owner is root the two
// are one, and naming both would read "« root » ou root".
QString quiRetire(const EchecPort& e)
{
    return e.proprietaire == QLatin1String("root")
               ? QStringLiteral("root")
               : QStringLiteral("« %1 » ou root").arg(e.proprietaire);
}

// The end shared by both loss sentences, Debranche and ErreurEntreeSortie. It promises a reopening
// only for a device that can come back; a pseudo-terminal's number may be given to an unrelated
// one, so there the user is told to start again on the new one.
QString perte(const EchecPort& e)
{
    return e.sansRetour ? QStringLiteral("Le port est fermé ; les commandes ne sont plus envoyées. "
                                         "Un pseudo-terminal ne revient pas, et un autre qui "
                                         "prendrait son numéro ne serait pas le même : pour "
                                         "continuer, relancer volet sur le nouveau.")
                        : QStringLiteral("Le port est fermé ; les commandes ne sont plus envoyées. "
                                         "Il sera rouvert dès que le périphérique reviendra.");
}

// Puts the port's name before a reason. The arrow appears only when the real device is known and
// differs from the name asked for: /dev/com1 leading to /dev/ttyUSB0 gives "COM1 (/dev/com1 →
// /dev/ttyUSB0) : …". The number goes in first, then the name and the reason together, so a "%3"
// inside a device name is not taken for a place to fill.
QString phrase(const NomPort& p, const QString& raison)
{
    const QString nom = p.peripheriqueReel.isEmpty() || p.peripheriqueReel == p.peripherique
                            ? p.peripherique
                            : QStringLiteral("%1 → %2").arg(p.peripherique, p.peripheriqueReel);
    return QStringLiteral("COM%1 (%2) : %3").arg(p.commPort).arg(nom, raison);
}

} // namespace

// Facts go in with the many-argument arg(), in one pass: a name that holds "%1" stays as it
// is.
QString texteRaison(const EchecPort& e)
{
    // Made text once, because the many-argument arg() takes strings only. What it counts depends
    // on the cause: bytes, a session or a speed.
    const QString nombre = QString::number(e.nombre);
    switch (e.cause) {
    case Cause::ParametresInvalides: return e.detail;
    case Cause::Absent:
        // `pistes` separates "the ports were not listed" from "there are none". Without this test,
        // a failure that carries no list would tell the user that no serial port is present, since
        // `presents` is empty in both cases.
        if (!e.pistes)
            return QStringLiteral("le périphérique n'existe pas.");
        return QStringLiteral("le périphérique n'existe pas.") +
               (e.presents.isEmpty()
                    ? QStringLiteral("\nAucun port série n'est présent : l'adaptateur est-il "
                                     "branché ?")
                    : QStringLiteral("\nPorts série présents :") +
                          lignesDesPresents(e.presents, QStringLiteral("\n  "))) +
               texteOuRegarder();
    case Cause::AccesRefuse: return QStringLiteral("accès refusé.") + quiPeut(e);
    case Cause::BoucleLiens:
        return QStringLiteral("le nom mène à une boucle de liens symboliques, qui ne finit sur "
                              "aucun périphérique.");
    case Cause::NomTropLong:
        return QStringLiteral("le nom du périphérique est trop long pour le système.");
    case Cause::PasUnPortSerie: return QStringLiteral("ce n'est pas un port série.");
    case Cause::Multiplexeur:
        return QStringLiteral("ce n'est pas un port série, mais le multiplexeur qui crée les "
                              "pseudo-terminaux : chaque ouverture en ferait un nouveau, sans "
                              "personne au bout.");
    case Cause::NomIllisible:
        return QStringLiteral("le périphérique lui-même a un nom qui n'est pas du texte UTF-8 : "
                              "le nommer par un lien qui en a un.");
    case Cause::Occupe:
        return QStringLiteral("le port est déjà utilisé par %1.").arg(texteDetenteur(e));
    case Cause::DejaOuvert:
        return QStringLiteral("le port est déjà ouvert par %1.").arg(texteDetenteur(e));
    case Cause::ExclusifSansDetenteur:
        return QStringLiteral("le port est en mode exclusif : laissé par un programme arrêté "
                              "brutalement, ou tenu par le programme d'un autre compte, que ce "
                              "compte ne peut pas voir. Fermer ce programme s'il tourne ; sinon, "
                              "débrancher puis rebrancher l'adaptateur (un pseudo-terminal : en "
                              "refaire un).");
    case Cause::VerrouHomonyme:
        // The advice at the end is built from commPort and peripheriqueReel, so the port must have
        // filled in its name before this is called. On a bare echecDe() result it would name COM1
        // and an empty device.
        return QStringLiteral("son verrou %1 est celui du nom de son lien, « %2 », et %3 le tient "
                              "pour un autre périphérique, au bout d'un autre lien du même nom : "
                              "le port n'est pas ouvert. Pour l'éviter, nommer le périphérique "
                              "lui-même (VOLET_COM%4=%5) ou son nom /dev/serial/by-id/….")
            .arg(e.fichier, e.detail, texteDetenteur(e), QString::number(e.commPort),
                 e.peripheriqueReel);
    case Cause::PasUnVerrou:
        return QStringLiteral("à la place de son verrou, %1 est %2, ce qu'aucun programme "
                              "n'écrit : le port n'est pas ouvert. S'il n'a rien à faire là, il "
                              "se retire à la main (rm %1).")
            .arg(e.fichier, sorteDeFichier(e.mode));
    case Cause::VerrouIllisible:
        return QStringLiteral("son verrou %1 ne peut pas être lu (%2) : le port n'est pas "
                              "ouvert.")
            .arg(e.fichier, e.detail);
    case Cause::VerrouTropGrand:
        return QStringLiteral("son verrou %1 fait %2 octets, bien plus qu'un verrou : le port "
                              "n'est pas ouvert. S'il n'a rien à faire là, il se retire à la "
                              "main (rm %1).")
            .arg(e.fichier, nombre);
    case Cause::VerrouPerimeDAutrui:
        // In a directory with mode 1777, as the one advised for VerrouImpossible, everyone may
        // create a file but the sticky bit lets only a file's owner, the directory's owner or root
        // remove it. That is why a dead program's lock can block another account.
        return QStringLiteral("un verrou périmé, %1, laissé par un programme terminé de "
                              "l'utilisateur « %2 », bloque le port, et ce compte ne peut pas le "
                              "retirer : seul %3 le peut (rm %1).")
            .arg(e.fichier, e.proprietaire, quiRetire(e));
    case Cause::VerrouPerimeTenace:
        return QStringLiteral("son verrou périmé %1 ne peut pas être retiré (%2).")
            .arg(e.fichier, e.detail);
    case Cause::VerrouImpossible:
        return QStringLiteral("son verrou %1 ne peut pas être posé (%2) : le port n'est pas "
                              "ouvert, car minicom et les autres programmes ne le verraient pas "
                              "pris. Pour y remédier, le dossier des verrous doit être ouvert à "
                              "tous, comme Debian le crée : sudo chmod 1777 /run/lock.")
            .arg(e.fichier, e.detail);
    case Cause::TerminalDeSession:
        return QStringLiteral("c'est le terminal d'une session en cours (session %1) : ce qui "
                              "s'y tape irait au volet. Il n'est pas pris.")
            .arg(nombre);
    case Cause::ConsoleDuNoyau:
        // The variable in the example takes its number from commPort, which is 1 until the port
        // has filled in its own.
        return QStringLiteral("c'est /dev/console, où le noyau écrit ses messages et que tient "
                              "la session du démarrage : il n'est pas pris. Nommer le port série "
                              "lui-même (par exemple VOLET_COM%1=/dev/ttyS0).")
            .arg(e.commPort);
    case Cause::ParametresRefuses:
        return QStringLiteral("ce n'est pas un port série, ou il refuse les paramètres de ligne "
                              "%1 bauds.")
            .arg(nombre);
    case Cause::OuvertureImpossible:
        return QStringLiteral("impossible d'ouvrir le port (%1).").arg(e.detail);
    case Cause::ReservationImpossible:
        return QStringLiteral("impossible de réserver le port (%1).").arg(e.detail);
    case Cause::EmissionRefusee:
        return QStringLiteral("la ligne ne prend plus les données : %1 octets attendent encore "
                              "de partir. Les commandes ne sont pas envoyées tant qu'elle ne les "
                              "a pas prises.")
            .arg(nombre);
    case Cause::NonEnvoyes:
        return QStringLiteral("%1 octets n'ont pas pu être envoyés avant la fermeture : la ligne "
                              "ne les prenait pas.")
            .arg(nombre);
    case Cause::Debranche:
        return QStringLiteral("le périphérique a disparu ou ne répond plus (le périphérique a "
                              "été débranché ou la ligne raccrochée). %1")
            .arg(perte(e));
    case Cause::ErreurEntreeSortie:
        return QStringLiteral("le périphérique a disparu ou ne répond plus (erreur "
                              "d'entrée-sortie sur la ligne). %1")
            .arg(perte(e));
    // texteEchec deals with both before it comes here: nothing to say for the first, a text of its
    // own for the second. They are listed rather than left to a default, so that a new cause
    // without a sentence can still be noticed at compile time. Called directly with either, this
    // function returns an empty text.
    case Cause::Aucune:
    case Cause::AucunPeripherique: break; // no sentence of this form
    }
    return {};
}

// Sets only the facts that many causes share. A cause that needs more has them added by its
// caller, as accesRefuse does with the group or the owner; the port's name keeps its defaults
// until the port fills it in.
EchecPort echecDe(Cause cause, qint64 nombre, const QString& detail)
{
    EchecPort e;
    e.cause = cause;
    e.nombre = nombre;
    e.detail = detail;
    return e;
}

// The one entry for a full sentence. AucunPeripherique is taken out before phrase(), because no
// device was chosen and the parenthesis after COM1 would be empty. For COM1 on /dev/ttyS0,
// ParametresRefuses with nombre 300 gives "COM1 (/dev/ttyS0) : ce n'est pas un port série, ou il
// refuse les paramètres de ligne 300 bauds."
QString texteEchec(const EchecPort& e)
{
    if (e.cause == Cause::Aucune)
        return {};
    if (e.cause == Cause::AucunPeripherique)
        return texteAucunPeripherique(e.commPort, e.presents);
    return phrase(e, texteRaison(e));
}

// `port` keeps the name the user knows, at the front, and `ailleurs` adds the new node only when
// it changed. The finished reason then passes through phrase() in one go, so a "%" in that node's
// name is left as it is.
QString texteRetour(const NomPort& port, const QString& ailleurs)
{
    return phrase(port, ailleurs.isEmpty()
                            ? QStringLiteral("le périphérique est revenu : port rouvert, mêmes "
                                             "paramètres.")
                            : QStringLiteral("le périphérique est revenu sous %1 : port rouvert, "
                                             "mêmes paramètres.")
                                  .arg(ailleurs));
}

// The speed is turned into text so that it goes in together with `demandePar`, in one pass: a
// setting's name holding "%2" would otherwise swallow it.
QString texteConsole(const NomPort& port, const QString& demandePar, int vitesse)
{
    return phrase(port, QStringLiteral("ce périphérique est la console du système : il est ouvert "
                                       "comme %1 le demande, et réglé à %2 bauds ; les messages "
                                       "du noyau y passeront aussi.")
                            .arg(demandePar, QString::number(vitesse)));
}

// The sentence commits the program to lifting the exclusive mode when the port closes; a change to
// the closing steps has to keep that true or change these words.
QString texteExclusifRepris(const NomPort& port)
{
    return phrase(port, QStringLiteral("le port était en mode exclusif sans que personne le "
                                       "tienne, laissé par un programme mort : volet reprend ce "
                                       "mode à son compte, et le lèvera en fermant le port."));
}

QString texteEtatLigne(qint16 numero, const QString& peripherique,
                       const ParametresLigne& parametres, EtatLigne etat, const QString& detail)
{
    // With no device chosen the line still keeps its shape, "COM1 : fermé — aucun périphérique,
    // …", instead of showing a gap after the dash.
    const QString lieu =
        peripherique.isEmpty() ? QStringLiteral("aucun périphérique") : peripherique;
    // sansControles runs over the finished line, not over each part, so that it covers the
    // device's name and the detail alike. For a device back under another node, texteEtat's
    // "rouvert, revenu sous /dev/ttyUSB1" goes in whole as %2, and a "%" in it is not read again.
    return sansControles(QStringLiteral("COM%1 : %2 — %3, %4")
                             .arg(numero)
                             .arg(texteEtat(etat, detail), lieu, texteParametres(parametres)));
}

// Goes with detailEnAttente: the state chosen here decides which sentence of texteEtat the detail
// is put into, so a cause moved to another state needs a detail that fits there. The four causes
// of Occupe are those where something else holds the port or its lock.
EtatLigne etatEnAttente(Cause cause)
{
    switch (cause) {
    case Cause::Absent: return EtatLigne::Perdu;
    case Cause::AccesRefuse: return EtatLigne::SansDroits;
    case Cause::Occupe:
    case Cause::DejaOuvert:
    case Cause::ExclusifSansDetenteur:
    case Cause::VerrouHomonyme: return EtatLigne::Occupe;
    // Any cause not named above, a new one included, becomes Refuse, whose text shows the detail
    // in parentheses; such a cause therefore needs a short reason in detailEnAttente.
    default: return EtatLigne::Refuse;
    }
}

// Gives words that finish the status bar's text, not a sentence: no capital, no full stop.
// NomTropLong becomes Refuse with "nom trop long", which texteEtat shows as "perdu ; revenu, mais
// refusé (nom trop long) : en attente".
QString detailEnAttente(const EchecPort& e)
{
    switch (e.cause) {
    case Cause::Absent:
    // The texts of Perdu and SansDroits have no place for a detail, so anything returned here
    // would not be shown.
    case Cause::AccesRefuse: return {};
    case Cause::Occupe:
    case Cause::DejaOuvert:
    case Cause::VerrouHomonyme: return texteDetenteur(e);
    // This cause becomes Occupe, whose text reads "déjà utilisé par %1": the words must name a
    // holder, although none was found.
    case Cause::ExclusifSansDetenteur: return QStringLiteral("un programme en mode exclusif");
    case Cause::AucunPeripherique: return QStringLiteral("aucun port série ne convient");
    case Cause::BoucleLiens: return QStringLiteral("boucle de liens");
    case Cause::NomTropLong: return QStringLiteral("nom trop long");
    case Cause::PasUnPortSerie:
    case Cause::Multiplexeur:
    case Cause::ParametresRefuses: return QStringLiteral("pas un port série");
    case Cause::NomIllisible: return QStringLiteral("nom illisible");
    case Cause::PasUnVerrou:
    case Cause::VerrouIllisible:
    case Cause::VerrouTropGrand:
    case Cause::VerrouPerimeDAutrui:
    // The five lock causes share one short reason; the lock's path and what is wrong with it are
    // left to texteRaison, which has room for them.
    case Cause::VerrouPerimeTenace: return QStringLiteral("verrou invalide");
    case Cause::VerrouImpossible: return QStringLiteral("verrou impossible à poser");
    case Cause::TerminalDeSession: return QStringLiteral("terminal d'une session en cours");
    case Cause::ConsoleDuNoyau: return QStringLiteral("console du noyau");
    // Covers the causes whose detail is already the system's own short words, such as
    // OuvertureImpossible and ReservationImpossible. A cause that sets no detail would leave the
    // parentheses of Refuse empty.
    default: return e.detail;
    }
}

} // namespace volet
