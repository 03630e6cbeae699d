// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusAbstractAdaptor>
#include <QVariantMap>

namespace volet {

class Feuille1;

// The desktop's own way to bring a running program to the front, on the program's object:
// a second start with nothing to ask, or a launcher, calls Activate.
class ApplicationBureau : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationBureau(Feuille1& feuille, QObject* objet);

public Q_SLOTS:
    // `platform_data` may carry the desktop's "activation-token" (Wayland) or
    // "desktop-startup-id" (X11).
    void Activate(const QVariantMap& platform_data);

private:
    Feuille1& m_feuille;
};

} // namespace volet
