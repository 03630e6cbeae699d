// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace volet {

class ServiceVolet;

// The desktop's own interface of an application, on the program's object: a second start
// with nothing to ask, or a launcher, calls Activate; a launcher that starts programs over the
// bus (DBusActivatable) calls ActivateAction for the desktop file's actions, and Open.
class ApplicationBureau : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationBureau(ServiceVolet& service);

public Q_SLOTS:
    // `platform_data` may carry the desktop's "activation-token" (Wayland) or
    // "desktop-startup-id" (X11), and the test word of the start that asks.
    void Activate(const QVariantMap& platform_data);
    // volet opens no files: it comes to the front.
    void Open(const QStringList& uris, const QVariantMap& platform_data);
    // The desktop file's actions, Ouvrir, Fermer and Arreter: what the command words do.
    void ActivateAction(const QString& action_name, const QVariantList& parameter,
                        const QVariantMap& platform_data);

private:
    bool refuse();

    ServiceVolet& m_service;
};

} // namespace volet
