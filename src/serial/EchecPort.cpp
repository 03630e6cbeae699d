// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "EchecPort.h"

#include <algorithm>
#include <iterator>

#include <sys/stat.h>

namespace volet {

namespace {

QString sorteDeFichier(unsigned mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("un lien symbolique");
    if (S_ISFIFO(mode))
        return QStringLiteral("un tube nommé");
    if (S_ISDIR(mode))
        return QStringLiteral("un dossier");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un périphérique");
    if (S_ISSOCK(mode))
        return QStringLiteral("une socket");
    return QStringLiteral("un fichier spécial");
}

QString texteAucunPeripherique(int commPort, const QList<PortPresent>& presents)
{
    QString texte = QStringLiteral("COM%1 : aucun port série ne convient (ni VOLET_COM%1, ni "
                                   "/dev/ttyS%2, ni un adaptateur USB seul).")
                        .arg(commPort)
                        .arg(commPort - 1);
    if (presents.isEmpty()) {
        texte += QStringLiteral("\nAucun port série n'est présent.");
    } else {
        texte += QStringLiteral("\nPorts série présents :");
        for (const PortPresent& p : presents) {
            texte += QStringLiteral("\n  ") + p.chemin;
            if (!p.description.isEmpty())
                texte += QStringLiteral(" (%1)").arg(p.description);
            if (!p.parIdentite.isEmpty())
                texte += QStringLiteral(", ou ") + p.parIdentite;
            if (p.console)
                texte += QStringLiteral(" — la console du système, à ne pas prendre");
        }
    }
    // The example is one the user may take: never the console, and by the name that stays
    // the adapter's wherever it is plugged.
    const auto libre = std::find_if(presents.begin(), presents.end(),
                                    [](const PortPresent& p) { return !p.console; });
    const QString exemple = libre == presents.end()        ? QStringLiteral("/dev/ttyUSB0")
                            : libre->parIdentite.isEmpty() ? libre->chemin
                                                           : libre->parIdentite;
    texte +=
        QStringLiteral("\nPour en choisir un : VOLET_COM%1=%2 volet").arg(commPort).arg(exemple);
    return texte;
}

// The sentences, one for each cause; {name} stands for a fact (see champ()).
struct Phrase {
    Cause cause;
    const char* modele;
};
constexpr Phrase kPhrases[] = {
    {Cause::ParametresInvalides, "{detail}"},
    {Cause::ControleFluxInconnu, "contrôle de flux {nombre} non pris en charge (0, 1 ou 2)"},
    {Cause::Absent, "le périphérique n'existe pas."},
    {Cause::AccesRefuse, "accès refusé.{qui peut}"},
    {Cause::BoucleLiens, "le nom mène à une boucle de liens symboliques, qui ne finit sur aucun "
                         "périphérique."},
    {Cause::NomTropLong, "le nom du périphérique est trop long pour le système."},
    {Cause::PasUnPortSerie, "ce n'est pas un port série."},
    {Cause::Multiplexeur, "ce n'est pas un port série, mais le multiplexeur qui crée les "
                          "pseudo-terminaux : chaque ouverture en ferait un nouveau, sans "
                          "personne au bout."},
    {Cause::NomIllisible, "le périphérique lui-même a un nom qui n'est pas du texte UTF-8 : le "
                          "nommer par un lien qui en a un."},
    {Cause::Occupe, "le port est déjà utilisé par {detenteur}."},
    {Cause::PasUnVerrou, "à la place de son verrou, {fichier} est {sorte}, ce qu'aucun programme "
                         "n'écrit : le port n'est pas ouvert. S'il n'a rien à faire là, il se "
                         "retire à la main (rm {fichier})."},
    {Cause::VerrouIllisible, "son verrou {fichier} ne peut pas être lu (détail du système : "
                             "{detail}) : le port n'est pas ouvert."},
    {Cause::VerrouTropGrand, "son verrou {fichier} fait {nombre} octets, bien plus qu'un verrou : "
                             "le port n'est pas ouvert. S'il n'a rien à faire là, il se retire à "
                             "la main (rm {fichier})."},
    {Cause::VerrouPerimeDAutrui,
     "un verrou périmé, {fichier}, laissé par un programme terminé de l'utilisateur « "
     "{proprietaire} », bloque le port, et ce compte ne peut pas le retirer : seul {qui retire} "
     "le peut (rm {fichier})."},
    {Cause::VerrouPerimeTenace, "son verrou périmé {fichier} ne peut pas être retiré (détail du "
                                "système : {detail})."},
    {Cause::VerrouImpossible,
     "son verrou {fichier} ne peut pas être posé ({detail}) : le port n'est pas ouvert, car "
     "minicom et les autres programmes ne le verraient pas pris. Pour y remédier, le dossier "
     "des verrous doit être ouvert à tous, comme Debian le crée : sudo chmod 1777 /run/lock."},
    {Cause::TerminalDeSession, "c'est le terminal d'une session en cours (session {nombre}) : ce "
                               "qui s'y tape irait au volet. Il n'est pas pris."},
    {Cause::ParametresRefuses, "ce n'est pas un port série, ou il refuse les paramètres de ligne "
                               "{nombre} bauds."},
    {Cause::OuvertureImpossible, "impossible d'ouvrir le port (détail du système : {detail})."},
    {Cause::ReservationImpossible,
     "impossible de réserver le port (détail du système : {detail})."},
    {Cause::EmissionRefusee, "la ligne ne prend plus les données : {nombre} octets attendent "
                             "encore de partir. Les commandes ne sont pas envoyées tant qu'elle "
                             "ne les a pas prises."},
    {Cause::NonEnvoyes, "{nombre} octets n'ont pas pu être envoyés avant la fermeture : la ligne "
                        "ne les prenait pas."},
    {Cause::Debranche, "le périphérique a disparu ou ne répond plus (le périphérique a été "
                       "débranché ou la ligne raccrochée). {perte}"},
    {Cause::ErreurEntreeSortie, "le périphérique a disparu ou ne répond plus (erreur "
                                "d'entrée-sortie sur la ligne). {perte}"},
    {Cause::Revenu, "le périphérique est revenu : port rouvert, mêmes paramètres."},
    {Cause::RevenuAilleurs,
     "le périphérique est revenu sous {detail} : port rouvert, mêmes paramètres."},
    {Cause::Console, "ce périphérique est la console du système : il est ouvert comme "
                     "VOLET_COM{port} le demande, et réglé à {nombre} bauds ; les messages du "
                     "noyau y passeront aussi."},
};

QString champ(const EchecPort& e, QStringView nom)
{
    if (nom == u"detail")
        return e.detail;
    if (nom == u"nombre")
        return QString::number(e.nombre);
    if (nom == u"port")
        return QString::number(e.commPort);
    if (nom == u"fichier")
        return e.fichier;
    if (nom == u"proprietaire")
        return e.proprietaire;
    if (nom == u"detenteur")
        return texteDetenteur(e);
    if (nom == u"sorte")
        return sorteDeFichier(e.mode);
    if (nom == u"qui retire")
        return e.proprietaire == QLatin1String("root")
                   ? QStringLiteral("root")
                   : QStringLiteral("« %1 » ou root").arg(e.proprietaire);
    if (nom == u"qui peut") {
        if (!e.groupe.isEmpty())
            return QStringLiteral(" L'utilisateur doit appartenir au groupe « %1 » qui possède le "
                                  "périphérique (dialout sous Debian), puis se reconnecter.")
                .arg(e.groupe);
        if (!e.proprietaire.isEmpty())
            return QStringLiteral(" Seul son propriétaire, « %1 », peut ouvrir ce périphérique.")
                .arg(e.proprietaire);
        return {};
    }
    if (nom == u"perte")
        return e.sansRetour
                   ? QStringLiteral("Le port est fermé ; les commandes ne sont plus envoyées. Un "
                                    "pseudo-terminal ne revient pas, et un autre qui prendrait "
                                    "son numéro ne serait pas le même : pour continuer, relancer "
                                    "volet sur le nouveau.")
                   : QStringLiteral("Le port est fermé ; les commandes ne sont plus envoyées. Il "
                                    "sera rouvert dès que le périphérique reviendra.");
    return {}; // kPhrases names nothing else
}

// The failure itself, after the port's name: its sentence, each {name} replaced once (a
// fact that holds braces stays as it is).
QString raison(const EchecPort& e)
{
    const auto phrase = std::find_if(std::begin(kPhrases), std::end(kPhrases),
                                     [&e](const Phrase& p) { return p.cause == e.cause; });
    if (phrase == std::end(kPhrases))
        return {};
    const QString modele = QString::fromUtf8(phrase->modele);
    QString texte;
    qsizetype i = 0;
    for (qsizetype ouvre; (ouvre = modele.indexOf(QLatin1Char('{'), i)) >= 0;) {
        const qsizetype ferme = modele.indexOf(QLatin1Char('}'), ouvre);
        texte += QStringView(modele).mid(i, ouvre - i);
        texte += champ(e, QStringView(modele).mid(ouvre + 1, ferme - ouvre - 1));
        i = ferme + 1;
    }
    texte += QStringView(modele).mid(i);
    return texte;
}

} // namespace

EchecPort echecDe(Cause cause, qint64 nombre, const QString& detail)
{
    EchecPort e;
    e.cause = cause;
    e.nombre = nombre;
    e.detail = detail;
    return e;
}

QString texteDetenteur(const EchecPort& e)
{
    const QString qui = e.programme.isEmpty() ? QStringLiteral("un autre programme") : e.programme;
    return e.pid > 0 ? QStringLiteral("%1 (PID %2)").arg(qui).arg(e.pid) : qui;
}

QString texteEchec(const EchecPort& e)
{
    if (e.cause == Cause::Aucune)
        return {};
    if (e.cause == Cause::AucunPeripherique)
        return texteAucunPeripherique(e.commPort, e.presents);
    const QString nom = e.peripheriqueReel.isEmpty() || e.peripheriqueReel == e.peripherique
                            ? e.peripherique
                            : QStringLiteral("%1 → %2").arg(e.peripherique, e.peripheriqueReel);
    return QStringLiteral("COM%1 (%2) : %3").arg(e.commPort).arg(nom, raison(e));
}

EtatLigne etatEnAttente(Cause cause)
{
    switch (cause) {
    case Cause::Absent: return EtatLigne::Perdu;
    case Cause::AccesRefuse: return EtatLigne::SansDroits;
    case Cause::Occupe: return EtatLigne::Occupe;
    default: return EtatLigne::Refuse;
    }
}

QString detailEnAttente(const EchecPort& e)
{
    switch (e.cause) {
    case Cause::Absent:
    case Cause::AccesRefuse: return {};
    case Cause::Occupe: return texteDetenteur(e);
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
    case Cause::VerrouPerimeTenace: return QStringLiteral("verrou invalide");
    case Cause::VerrouImpossible: return QStringLiteral("verrou impossible à poser");
    case Cause::TerminalDeSession: return QStringLiteral("terminal d'une session en cours");
    default: return e.detail;
    }
}

} // namespace volet
