// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ApplicationBureau.h"

#include "app/Feuille1.h"

namespace volet {

ApplicationBureau::ApplicationBureau(Feuille1& feuille, QObject* objet)
    : QDBusAbstractAdaptor(objet)
    , m_feuille(feuille)
{
}

void ApplicationBureau::Activate(const QVariantMap& platform_data)
{
    QString jeton = platform_data.value(QStringLiteral("activation-token")).toString();
    if (jeton.isEmpty())
        jeton = platform_data.value(QStringLiteral("desktop-startup-id")).toString();
    m_feuille.montrerDevant(jeton);
}

} // namespace volet
