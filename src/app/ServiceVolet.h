// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "app/IntrospectionVolet.h"
#include "common/Resultat.h"
#include "common/Rythme.h"
#include "shutter/Trame.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

namespace volet {

class Feuille1;

// The name the program owns on the session bus (its desktop file's), the path of its one
// object, named after it as the desktop's own conventions name an application's object, and
// the interface of shutter 1 there.
inline constexpr char kNomBus[] = "org.example.volet";
inline constexpr char kCheminBus[] = "/org/example/volet";
inline constexpr char kInterfaceBus[] = "org.example.volet.Volet";
// The error a command the line cannot take comes back as, with its French reason.
inline constexpr char kErreurRefus[] = "org.example.volet.CommandeRefusee";
// In Activate's platform data: the start that asks for the front had the test word.
inline constexpr char kCleMotEssai[] = "volet-mot-essai";

// Shutter 1 on the session bus: the three commands do what its buttons do, and its state is
// read in properties. A change of the motion or of the line is sent at once, one of the
// position at most four times a second, the displays and the device at most once a second;
// each message carries everything that changed since the one before.
class ServiceVolet : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.volet.Volet")
    // What the bus's tools read of the object: the shipped interface, with its annotations.
    Q_CLASSINFO("D-Bus Introspection", VOLET_INTROSPECTION_VOLET)
    Q_PROPERTY(int Position READ Position)
    Q_PROPERTY(QString Mouvement READ Mouvement)
    Q_PROPERTY(QString Ligne READ Ligne)
    Q_PROPERTY(QString EtatLigne READ EtatLigne)
    Q_PROPERTY(QString Envoye READ Envoye)
    Q_PROPERTY(QString Recu READ Recu)
    Q_PROPERTY(QString Peripherique READ Peripherique)
public:
    explicit ServiceVolet(QDBusConnection bus);
    // Puts the object on the bus; false when the bus would not take it. It may be there
    // before the window it serves exists: the bus serves no call before the event loop runs.
    bool publier();
    // The window it serves, from its construction on, before the event loop runs.
    void servir(Feuille1& feuille);
    Feuille1& feuille() const { return *m_feuille; }
    // The line could not be set up: every call from now on is refused with `raison`.
    void refuser(const QString& raison);
    // The refusal every call gets, if any.
    const QString& refus() const { return m_refus; }
    // A command from the bus (`origine` says from where, for the journal): the reason, when
    // it was not taken.
    Resultat<void> commander(Commande commande, const QString& origine);
    // For the adaptor on this object, whose calls the bus serves in this object's context:
    // where the call being served came from, for the journal, and its refusal.
    QString origineAppel() const { return origine(message()); }
    void refuserAppel(const QString& erreur, const QString& texte)
    {
        sendErrorReply(erreur, texte);
    }

    int Position() const;
    QString Mouvement() const;
    QString Ligne() const;
    // The line's state as a word a script compares: ferme, ouvert, perdu, rouvert, occupe,
    // sans-droits, refuse, perdu-sans-retour.
    QString EtatLigne() const;
    QString Envoye() const;
    QString Recu() const;
    // The device that stands for COM1, as it was named: a second program started on the
    // same line gives way to this one, one on another line does not.
    QString Peripherique() const;

public Q_SLOTS:
    Q_SCRIPTABLE void Ouvrir();
    Q_SCRIPTABLE void Fermer();
    Q_SCRIPTABLE void Arreter();

private:
    QString origine(const QDBusMessage& appel) const;
    void repondre(const Resultat<void>& prise);
    QVariantMap proprietes() const;
    QVariantMap changements() const;
    void surEtatChange();
    void envoyerChangements();

    Feuille1* m_feuille = nullptr;
    QDBusConnection m_bus;
    QString m_refus;
    QVariantMap m_envoyees;
    // The displays' changes go at once after a quiet second, then at most one a second. Sent
    // once a screen frame, the received bytes' text alone cost a message a byte: at 30
    // bytes/s, 307-425 µs of the program's CPU a byte and two wake-ups, against 192-216 µs
    // and one without the bus; once a second, 199-234 µs and 1.05 wake-ups.
    static constexpr std::chrono::milliseconds kIntervalleChangements{1000};
    // A moving panel changes its percentage about every 50 ms tick.
    static constexpr std::chrono::milliseconds kIntervallePosition{250};
    Rythme m_rythme{kIntervalleChangements};
    Rythme m_rythmePosition{kIntervallePosition};
    QElapsedTimer m_horloge;
    QTimer m_differe;
};

} // namespace volet
