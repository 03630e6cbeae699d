// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ApplicationBureau.h"

#include "app/DemarrageX.h"
#include "app/Feuille1.h"
#include "app/ServiceVolet.h"
#include "common/Echappement.h"

#include <QDBusError>
#include <QGuiApplication>

namespace volet {

namespace {

// The window in front, as a second start or the bus asks; `idDemarrage`, the launcher's X
// startup id, if any, which this window completes.
void montrerDevant(QWidget& fenetre, const QString& jeton, const QString& idDemarrage)
{
    // Qt's Wayland platform takes the token from here when it asks for the activation.
    if (!jeton.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", jeton.toUtf8());
    // The request came over the bus, which overtakes the window system's own events: the
    // window may be minimized already without Qt having read so. One round trip brings its
    // state, and the time stamp the activation carries, up to date; without it, the window
    // manager could take the request for an older one and refuse to raise the window.
    QGuiApplication::sync();
    fenetre.setWindowState((fenetre.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    fenetre.show();
    fenetre.raise();
    fenetre.activateWindow();
    // On X11, at the time of the user's action that the launcher put in its id.
    if (const auto temps = tempsDuDemarrage(idDemarrage))
        activerAuTemps(fenetre, *temps);
    terminerDemarrage(idDemarrage);
}

} // namespace

ApplicationBureau::ApplicationBureau(ServiceVolet& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service)
{
}

// A program whose line failed brings nothing to the front: it is going.
bool ApplicationBureau::refuse()
{
    if (m_service.refus().isEmpty())
        return false;
    m_service.refuserAppel(QLatin1String(kErreurRefus), m_service.refus());
    return true;
}

void ApplicationBureau::Activate(const QVariantMap& platform_data)
{
    if (refuse())
        return;
    const QString idDemarrage =
        platform_data.value(QStringLiteral("desktop-startup-id")).toString();
    QString jeton = platform_data.value(QStringLiteral("activation-token")).toString();
    if (jeton.isEmpty())
        jeton = idDemarrage;
    if (platform_data.value(QLatin1String(kCleMotEssai)).toBool())
        m_service.feuille().montrerBoutonFin();
    montrerDevant(m_service.feuille(), jeton, idDemarrage);
}

void ApplicationBureau::Open(const QStringList&, const QVariantMap& platform_data)
{
    Activate(platform_data);
}

void ApplicationBureau::ActivateAction(const QString& action_name, const QVariantList&,
                                       const QVariantMap& platform_data)
{
    // A launcher that started the action shows it starting until then: no window comes.
    terminerDemarrage(platform_data.value(QStringLiteral("desktop-startup-id")).toString());
    if (refuse())
        return;
    static const std::pair<const char*, Commande> kActions[] = {
        {"Ouvrir", Commande::Ouverture},
        {"Fermer", Commande::Fermeture},
        {"Arreter", Commande::Arret},
    };
    for (const auto& [nom, commande] : kActions) {
        if (action_name == QLatin1String(nom)) {
            if (const auto prise = m_service.commander(commande, m_service.origineAppel()); !prise)
                m_service.refuserAppel(QLatin1String(kErreurRefus), prise.erreur());
            return;
        }
    }
    m_service.refuserAppel(QDBusError::errorString(QDBusError::InvalidArgs),
                           QStringLiteral("action inconnue : « %1 » (Ouvrir, Fermer ou Arreter).")
                               .arg(sansControles(action_name)));
}

} // namespace volet
