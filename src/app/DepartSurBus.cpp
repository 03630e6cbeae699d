// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "DepartSurBus.h"

#include "app/ServiceVolet.h"
#include "common/Echappement.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

namespace volet {

namespace {

// Why the running program gave no answer, in the program's words: the bus's own text is
// English, and says less than its error's name.
QString raisonDuSilence(const QString& erreur)
{
    // A call that outlasts kDelaiAppelMs ends in one of these two names, which mean the same to
    // the user: the name has an owner, but it did not answer.
    if (erreur == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        erreur == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return QStringLiteral("pas de réponse dans le temps imparti (il est peut-être arrêté ou "
                              "bloqué).");
    if (erreur == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return QStringLiteral("le bus de session s'est fermé.");
    // No error name means that a reply did come, but without arguments: partirSurLeBus sends that
    // case here too.
    if (erreur.isEmpty())
        return QStringLiteral("sa réponse ne dit rien de son état.");
    return QStringLiteral("erreur du bus %1.").arg(sansControles(erreur));
}

// This limits one try, kAttenteObjetMs the series of tries. The series limit is looked at only
// between tries, so the two can add up: a try begun just before 5000 ms may still wait 5000 ms
// more, about 10 s in all.
constexpr int kDelaiAppelMs = 5000;
// A program that has just taken the name puts its object on the bus as soon as its window
// exists: a call in between is tried again, this long at most.
constexpr int kAttenteObjetMs = 5000;

// Returns the last reply as it is, errors included: the caller must look at its type before using
// its arguments.
QDBusMessage appeler(QDBusConnection& bus, const QString& interface, const QString& methode,
                     const QVariantList& arguments = {})
{
    QDBusMessage appel = QDBusMessage::createMethodCall(
        QLatin1String(kNomBus), QLatin1String(kCheminBus), interface, methode);
    appel.setArguments(arguments);
    // A look that starts the program it looks for would find it every time: the bus starts
    // it for other clients, not for the command line, which starts it itself.
    appel.setAutoStartService(false);
    const QDeadlineTimer limite(kAttenteObjetMs);
    for (;;) {
        // Blocks the calling thread. The same message is sent again at each turn, which is sound
        // only because the errors retried below mean that no method ran.
        const QDBusMessage reponse = bus.call(appel, QDBus::Block, kDelaiAppelMs);
        // The name has an owner, but the object or its method is not there yet. Any other error
        // goes back at once: with nobody on the bus there is no wait, and a call that got no reply
        // is not repeated, since the command may have been carried out.
        const bool pasEncore = reponse.type() == QDBusMessage::ErrorMessage &&
                               (reponse.errorName() == QLatin1String("org.freedesktop.DBus.Error."
                                                                     "UnknownObject") ||
                                reponse.errorName() == QLatin1String("org.freedesktop.DBus.Error."
                                                                     "UnknownMethod"));
        if (!pasEncore || limite.hasExpired())
            return reponse;
        QThread::msleep(20);
    }
}

QString canonique(const QString& chemin)
{
    // canonicalFilePath is empty for a path that does not exist, so a device that is unplugged is
    // still compared by the name it was given. For one that exists, a symbolic link and its target
    // compare equal.
    const QString c = QFileInfo(chemin).canonicalFilePath();
    return c.isEmpty() ? chemin : c;
}

// The object's method that does what the command's button does.
QString methodeDe(Commande commande)
{
    // No default case, so that the compiler can warn when a new Commande has no method here; a
    // value outside the enum would reach Q_UNREACHABLE, which is undefined behaviour.
    switch (commande) {
    case Commande::Ouverture: return QStringLiteral("Ouvrir");
    case Commande::Fermeture: return QStringLiteral("Fermer");
    case Commande::Arret: return QStringLiteral("Arreter");
    }
    Q_UNREACHABLE();
}

QString texteSansBus()
{
    return QStringLiteral("pas de bus de session : le programme ne pourra pas être piloté de "
                          "l'extérieur (--ouvrir, --fermer, --arreter, --etat).");
}

// Needs a connected bus, since interface() is null otherwise; prendrePlace checks that first.
// Without queueing, the name is taken now or not at all, never handed over later while this
// program believes itself off the bus.
bool prendreNom(QDBusConnection& bus)
{
    const auto pris = bus.interface()->registerService(
        QLatin1String(kNomBus), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    return pris.isValid() && pris.value() == QDBusConnectionInterface::ServiceRegistered;
}

// Only for the sentence of Demande::Etat; Demande::EtatCles prints the bus's word unchanged,
// "arret" without its accent.
QString motLisible(const QString& mot)
{
    return mot == QLatin1String("arret") ? QStringLiteral("arrêt") : mot;
}

} // namespace

Presentation Presentation::lue(bool motEssai)
{
    // A variable that is not set gives an empty string, which partirSurLeBus then leaves out of
    // the activation data.
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"),
            qEnvironmentVariable("DESKTOP_STARTUP_ID"), motEssai};
}

void enregistrerTypesBus()
{
    qRegisterMetaType<QDBusArgument>();
    qRegisterMetaType<QDBusVariant>();
    qRegisterMetaType<QDBusMessage>();
    qDBusRegisterMetaType<QVariantMap>();
}

Depart partirSurLeBus(Demande demande, const QString& com1, const Presentation& presentation)
{
    using Place = Depart::Place;
    // A connection of this look's own, gone with it: the program's is made under its window's
    // application.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("volet-depart"));
    // Qt keeps a named connection until it is told to drop it. The guard does so on every return,
    // so that a second look, as prendrePlace may make, opens a new one.
    const auto deconnecter =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("volet-depart")); });
    // The two requests that only read: every path below ends them with Place::Fini, so asking for
    // the state never starts a program.
    const bool etat = demande == Demande::Etat || demande == Demande::EtatCles;
    if (!bus.isConnected()) {
        if (etat)
            return {Place::Fini, 1,
                    QStringLiteral("pas de bus de session : l'état du programme ne peut "
                                   "pas être lu.")};
        return {Place::SansBus, 0, texteSansBus()};
    }
    const QString interfaceProprietes = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString aucun = com1.isEmpty() ? QStringLiteral("aucun programme volet ne tourne dans "
                                                          "cette session.")
                                         : QStringLiteral("aucun programme volet ne tient %1 dans "
                                                          "cette session.")
                                               .arg(sansControles(com1));
    // One call serves three ends: it tells whether a program runs, which device it holds, and what
    // its state is.
    const QDBusMessage lues =
        appeler(bus, interfaceProprietes, QStringLiteral("GetAll"), {QLatin1String(kInterfaceBus)});
    const bool personne = lues.errorName() == QLatin1String("org.freedesktop.DBus.Error."
                                                            "ServiceUnknown") ||
                          lues.errorName() == QLatin1String("org.freedesktop.DBus.Error."
                                                            "NameHasNoOwner");
    // A default Depart is Place::Premier with code 0: the caller goes on to be the program.
    if (personne)
        return etat ? Depart{Place::Fini, kCodeAucunProgramme, aucun} : Depart{};
    // The name is held but the state cannot be read: this start ends with 1 instead of running a
    // second program beside a silent one.
    if (lues.type() != QDBusMessage::ReplyMessage || lues.arguments().isEmpty()) {
        return {Place::Fini, 1,
                QStringLiteral("le programme qui tourne ne répond pas : %1")
                    .arg(raisonDuSilence(lues.errorName()))};
    }
    const QVariantMap proprietes = qdbus_cast<QVariantMap>(lues.arguments().constFirst());
    // Whoever owns the name on the bus: what it says is shown as any name is.
    const QString sien = sansControles(proprietes.value(QStringLiteral("Peripherique")).toString());
    // Without com1 any running program will do. A reply with no Peripherique gives an empty name,
    // which matches no given com1 and so counts as another line.
    if (!com1.isEmpty() && canonique(com1) != canonique(sien)) {
        if (etat)
            return {Place::Fini, kCodeAucunProgramme, aucun};
        return {Place::AutreLigne, 0,
                QStringLiteral("le volet de cette session tient %1 et se pilote de "
                               "l'extérieur ; celui-ci, sur %2, ne le peut pas.")
                    .arg(sien, sansControles(com1))};
    }

    if (demande == Demande::EtatCles) {
        QStringList lignes;
        // QVariantMap iterates in key order, so the lines come out in the same order each time.
        for (auto it = proprietes.cbegin(); it != proprietes.cend(); ++it)
            lignes << QStringLiteral("%1=%2").arg(sansControles(it.key()),
                                                  sansControles(it.value().toString()));
        return {Place::Fini, 0, lignes.join(QLatin1Char('\n'))};
    }
    // With Mouvement "arret" and Position 40 this begins "Volet 1 : arrêt, 40 % ;". A missing
    // Position reads as 0.
    if (demande == Demande::Etat)
        return {Place::Fini, 0,
                QStringLiteral("Volet 1 : %1, %2 % ; %3")
                    .arg(sansControles(
                        motLisible(proprietes.value(QStringLiteral("Mouvement")).toString())))
                    .arg(proprietes.value(QStringLiteral("Position")).toInt())
                    .arg(sansControles(proprietes.value(QStringLiteral("Ligne")).toString()))};
    QDBusMessage reponse;
    // The state requests have returned by now, so a request without a command can only be the one
    // to come to the front.
    if (const auto commande = commandeDe(demande)) {
        reponse = appeler(bus, QLatin1String(kInterfaceBus), methodeDe(*commande));
    } else {
        QVariantMap plateforme;
        if (!presentation.jetonActivation.isEmpty())
            plateforme.insert(QStringLiteral("activation-token"), presentation.jetonActivation);
        if (!presentation.idDemarrage.isEmpty())
            plateforme.insert(QStringLiteral("desktop-startup-id"), presentation.idDemarrage);
        // Put in only when true: a missing key stands for no test word.
        if (presentation.motEssai)
            plateforme.insert(QLatin1String(kCleMotEssai), true);
        reponse = appeler(bus, QStringLiteral("org.freedesktop.Application"),
                          QStringLiteral("Activate"), {plateforme});
    }
    // Unlike the silence above, the error's own text is shown here, not one of raisonDuSilence's
    // sentences.
    if (reponse.type() == QDBusMessage::ErrorMessage)
        return {Place::Fini, 1, sansControles(reponse.errorMessage())};
    return {Place::Fini, 0, QString()};
}

Depart prendrePlace(QDBusConnection& bus, Demande demande, const QString& com1,
                    const Presentation& presentation)
{
    using Place = Depart::Place;
    if (!bus.isConnected())
        return {Place::SansBus, 0, texteSansBus()};
    // The name itself settles a race between two starts: the bus gives it to one owner, whatever
    // each saw when it looked earlier.
    if (prendreNom(bus))
        return {};
    // Another start took the name in between: its program takes the request, once its line is
    // set up; gone meanwhile, the name is free again.
    const Depart autre = partirSurLeBus(demande, com1, presentation);
    // Premier here means that the holder left between the two calls, so the name is tried once
    // more; if that works, `autre` is already the right answer. Any other place is returned
    // without touching the name.
    if (autre.place != Place::Premier || prendreNom(bus))
        return autre;
    // Lost twice: the program runs off the bus rather than trying without end.
    return {Place::SansBus, 0,
            QStringLiteral("le nom org.example.volet n'a pas pu être pris sur le bus de session : "
                           "le programme ne pourra pas être piloté de l'extérieur.")};
}

} // namespace volet
