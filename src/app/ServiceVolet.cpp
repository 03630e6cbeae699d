// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ServiceVolet.h"

#include "app/ApplicationBureau.h"
#include "app/Feuille1.h"
#include "app/InterfaceFeuille1.h"
#include "controls/Affichage.h"
#include "serial/MoniteurReception.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>

#include <unistd.h>

namespace volet {

namespace {

// The path of the program that process `pid` runs, or an empty array when the link can't be read.
// readlink adds no final zero, hence the length given to QByteArray.
QByteArray executableDe(const QString& pid)
{
    char chemin[4096];
    const QByteArray lien = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
    const ssize_t n = ::readlink(lien.constData(), chemin, sizeof chemin);
    return n > 0 ? QByteArray(chemin, n) : QByteArray();
}

} // namespace

ServiceVolet::ServiceVolet(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // Both rhythms take their times from this one clock, so it has to run before the first change
    // is looked at.
    m_horloge.start();
    // Single shot: one timeout sends everything gathered by then, and only a later change arms it
    // again.
    m_differe.setSingleShot(true);
    connect(&m_differe, &QTimer::timeout, this, &ServiceVolet::envoyerChangements);
    new ApplicationBureau(*this);
}

bool ServiceVolet::publier()
{
    // Only slots marked Q_SCRIPTABLE are exported, so the other public methods stay out of the
    // bus's reach. The adaptor made in the constructor goes out with the object.
    return m_bus.registerObject(QLatin1String(kCheminBus), this,
                                QDBusConnection::ExportScriptableSlots |
                                    QDBusConnection::ExportScriptableProperties |
                                    QDBusConnection::ExportAdaptors);
}

void ServiceVolet::servir(Feuille1& feuille)
{
    // The pointer comes first, since the getters behind proprietes() dereference it unchecked. The
    // state read here is the baseline: the first signal carries only what differs from it.
    m_feuille = &feuille;
    m_envoyees = proprietes();
    connect(m_feuille, &Feuille1::etatChange, this, &ServiceVolet::surEtatChange);
}

int ServiceVolet::Position() const { return m_feuille->positionVolet().pourcent(); }

QString ServiceVolet::Mouvement() const { return m_feuille->positionVolet().mot(); }

QString ServiceVolet::Ligne() const { return m_feuille->etatLigne(); }

QString ServiceVolet::EtatLigne() const
{
    // The enumeration needs its namespace here: inside the class, plain EtatLigne is this method.
    switch (m_feuille->etatLigneCourant()) {
    case volet::EtatLigne::Ferme: return QStringLiteral("ferme");
    case volet::EtatLigne::Ouvert: return QStringLiteral("ouvert");
    case volet::EtatLigne::Perdu: return QStringLiteral("perdu");
    case volet::EtatLigne::Rouvert: return QStringLiteral("rouvert");
    case volet::EtatLigne::Occupe: return QStringLiteral("occupe");
    case volet::EtatLigne::SansDroits: return QStringLiteral("sans-droits");
    case volet::EtatLigne::Refuse: return QStringLiteral("refuse");
    case volet::EtatLigne::PerduSansRetour: return QStringLiteral("perdu-sans-retour");
    }
    Q_UNREACHABLE();
}

QString ServiceVolet::Envoye() const { return m_feuille->ui().V24(0)->text(); }

QString ServiceVolet::Recu() const
{
    // Until a byte comes, what the display shows: its initial text, or nothing once cleared.
    const QByteArray derniers = m_feuille->etat().moniteur.DernierAffiche();
    return derniers.isEmpty() ? m_feuille->ui().V24(1)->text() : texteReception(derniers);
}

QString ServiceVolet::Peripherique() const { return m_feuille->peripherique(); }

// An empty `raison` would refuse nothing, as commander() takes an empty m_refus to mean that the
// line is usable.
void ServiceVolet::refuser(const QString& raison) { m_refus = raison; }

// message() is the call being served, so the three slots work only when the bus invokes them; code
// in the program goes through commander() with its own origin.
void ServiceVolet::Ouvrir() { repondre(commander(Commande::Ouverture, origine(message()))); }

void ServiceVolet::Fermer() { repondre(commander(Commande::Fermeture, origine(message()))); }

void ServiceVolet::Arreter() { repondre(commander(Commande::Arret, origine(message()))); }

Resultat<void> ServiceVolet::commander(Commande commande, const QString& origine)
{
    // Looked at before the window, so a refused service never passes a command on to it.
    if (!m_refus.isEmpty())
        return Echec{m_refus};
    return m_feuille->commander(commande, origine);
}

void ServiceVolet::repondre(const Resultat<void>& prise)
{
    // Nothing to send on success: Qt answers a void slot with an empty reply by itself, and an
    // explicit error reply takes that one's place.
    if (!prise)
        sendErrorReply(QLatin1String(kErreurRefus), prise.erreur());
}

// Where a command came from, for the journal: this same program started with a command word,
// or anything else on the bus.
QString ServiceVolet::origine(const QDBusMessage& appel) const
{
    // Asks the bus daemon for the caller's process and waits for the answer. A caller already gone
    // has no valid pid and is put down to the session bus.
    const auto pid = m_bus.interface()->servicePid(appel.service());
    if (pid.isValid() &&
        executableDe(QString::number(pid.value())) == executableDe(QStringLiteral("self")))
        return QStringLiteral("par la ligne de commande");
    return QStringLiteral("par le bus de session");
}

QVariantMap ServiceVolet::proprietes() const
{
    // The keys are the property names as the bus knows them, and surEtatChange() looks some of
    // them up by the same spelling. A property left out of this map would still be readable but
    // never announced.
    return {{QStringLiteral("Position"), Position()},
            {QStringLiteral("Mouvement"), Mouvement()},
            {QStringLiteral("Ligne"), Ligne()},
            {QStringLiteral("EtatLigne"), EtatLigne()},
            {QStringLiteral("Envoye"), Envoye()},
            {QStringLiteral("Recu"), Recu()},
            {QStringLiteral("Peripherique"), Peripherique()}};
}

QVariantMap ServiceVolet::changements() const
{
    // Compares with what was last sent, not with the previous state: a position that goes from 40
    // to 41 and back to 40 between two messages counts as no change.
    const QVariantMap maintenant = proprietes();
    QVariantMap changees;
    for (auto it = maintenant.cbegin(); it != maintenant.cend(); ++it)
        if (m_envoyees.value(it.key()) != it.value())
            changees.insert(it.key(), it.value());
    return changees;
}

void ServiceVolet::surEtatChange()
{
    const QVariantMap changees = changements();
    if (changees.isEmpty())
        return;
    const qint64 maintenant = m_horloge.elapsed();
    // The displays' slower rhythm is the starting point; the tests below shorten the wait when
    // something more urgent changed too.
    qint64 attente = m_rythme.attente(maintenant);
    // What a script waits on goes at once; the end of a motion carries the last position.
    if (changees.contains(QStringLiteral("Mouvement")) ||
        changees.contains(QStringLiteral("Ligne")) ||
        changees.contains(QStringLiteral("EtatLigne")))
        attente = 0;
    else if (changees.contains(QStringLiteral("Position")))
        attente = m_rythmePosition.attente(maintenant);
    if (attente == 0) {
        // The message about to go carries all that was pending, so the delayed one has no more
        // purpose.
        m_differe.stop();
        envoyerChangements();
    } else if (!m_differe.isActive() || m_differe.remainingTime() > attente) {
        // A running timer is only ever brought forward: with 600 ms left, a wait of 150 restarts
        // it at 150; with 100 left, it is untouched and this change goes with that message.
        m_differe.start(int(attente));
    }
}

void ServiceVolet::envoyerChangements()
{
    // Worked out again rather than handed over, because the state may have moved since the timer
    // was armed, or come back to what was sent.
    const QVariantMap changees = changements();
    if (changees.isEmpty())
        return;
    for (auto it = changees.cbegin(); it != changees.cend(); ++it)
        m_envoyees.insert(it.key(), it.value());
    const qint64 maintenant = m_horloge.elapsed();
    // Any message counts for the general rhythm, even one sent at once for a motion; the
    // position's rhythm moves on only when the message holds a position.
    m_rythme.fait(maintenant);
    if (changees.contains(QStringLiteral("Position")))
        m_rythmePosition.fait(maintenant);
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kCheminBus), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The three arguments PropertiesChanged requires: the interface, the new values, and the names
    // of properties invalidated without a value, none here since every change carries its own.
    signal << QLatin1String(kInterfaceBus) << changees << QStringList();
    m_bus.send(signal);
}

} // namespace volet
