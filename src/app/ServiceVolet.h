// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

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

// Shutter 1 on the session bus: the three commands do what its buttons do, and its state is
// read in properties, their changes sent at most once a second.
class ServiceVolet : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.volet.Volet")
    Q_PROPERTY(int Position READ Position)
    Q_PROPERTY(QString Mouvement READ Mouvement)
    Q_PROPERTY(QString Ligne READ Ligne)
    Q_PROPERTY(QString Envoye READ Envoye)
    Q_PROPERTY(QString Recu READ Recu)
    Q_PROPERTY(QString Peripherique READ Peripherique)
public:
    ServiceVolet(Feuille1& feuille, QDBusConnection bus);
    // Puts the object on the bus; false when the bus would not take it.
    bool publier();

    int Position() const;
    QString Mouvement() const;
    QString Ligne() const;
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
    void commander(Commande commande);
    QString origine() const;
    QVariantMap proprietes() const;
    void surEtatChange();
    void envoyerChangements();

    Feuille1& m_feuille;
    QDBusConnection m_bus;
    QVariantMap m_envoyees;
    // A change goes at once after a quiet second, then at most one a second. Sent once a
    // screen frame, the received bytes' text alone cost a message a byte: at 30 bytes/s,
    // 307-425 µs of the program's CPU a byte and two wake-ups, against 192-216 µs and one
    // without the bus; once a second, 199-234 µs and 1.05 wake-ups.
    static constexpr std::chrono::milliseconds kIntervalleChangements{1000};
    Rythme m_rythme{kIntervalleChangements};
    QElapsedTimer m_horloge;
    QTimer m_differe;
};

} // namespace volet
