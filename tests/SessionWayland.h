// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "ServeurX.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A desktop session of its own, without a screen: a session bus, on which the accessibility
// bus is started on demand as a desktop starts it, and weston's headless compositor. A
// program given environnement() shows its windows there, through Qt's Wayland platform, and
// offers them to screen readers. Asked for X11, the same session has an X server (Xvfb with
// openbox) in the compositor's place, and the program uses Qt's X11 platform.
class SessionWayland {
public:
    enum class Affichage { Wayland, X11 };
    explicit SessionWayland(Affichage affichage = Affichage::Wayland);
    ~SessionWayland();
    SessionWayland(const SessionWayland&) = delete;
    SessionWayland& operator=(const SessionWayland&) = delete;

    bool pret() const { return m_erreur.isEmpty(); }
    const QString& erreur() const { return m_erreur; }
    QProcessEnvironment environnement() const;
    // The accessibility bus, on which screen readers find the programs.
    QDBusConnection busAccessibilite() const;

private:
    bool demarrerBus();
    bool demarrerCompositeur();
    bool activerAccessibilite();

    QTemporaryDir m_dossier; // XDG_RUNTIME_DIR: private to its owner, as the session's is
    QProcess m_bus;
    QProcess m_weston;
    std::unique_ptr<ServeurX> m_x;
    QString m_adresseBus;
    QString m_erreur;
};
