// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "PositionVolet.h"

#include "common/Entier16.h"

#include <algorithm>
#include <cmath>

namespace volet {

namespace {

// Whether the next tick of an opening moves the panel: the tick's own arithmetic.
bool ouvertureAvance(const EtatMouvement& etat, float hauteur)
{
    // A height that has no 16-bit rounding counts as moving, so the opening flag alone decides.
    const auto courant = arrondiEntier16(hauteur);
    if (!courant)
        return true;
    // With a full height of 2415 the step is 24: from 255 the next height would be 231, no longer
    // above the limit, so the panel is held at its top.
    const auto suivant = arrondiEntier16(*courant - etat.HauteurPleine[0] / double(kDiviseurPas));
    return !suivant || *suivant > kLimiteOuverture;
}

// "Volet 1 : ouverture, 40 %".
QString phrase(const QString& etat, int pourcent)
{
    // The last % has no digit after it, so arg() leaves it as text.
    return QStringLiteral("Volet 1 : %1, %2 %").arg(etat).arg(pourcent);
}

} // namespace

PositionVolet::PositionVolet(const EtatMouvement& etat, float hauteur)
{
    const double course = kLimiteFermeture - kHauteurOuverte;
    // The height falls as the shutter opens, hence the subtraction from the closing limit: that
    // limit gives 0, kHauteurOuverte gives 100. Clamping comes before the cast, for heights beyond
    // either end.
    const double pourcent = std::nearbyint((kLimiteFermeture - double(hauteur)) * 100 / course);
    m_pourcent = int(std::clamp(pourcent, 0.0, 100.0));
    // Closing wins if both flags are set; an opening that can't advance keeps the default Arret.
    if (etat.EnFermeture[0] > 0)
        m_marche = Marche::Fermeture;
    else if (etat.EnOuverture[0] > 0 && ouvertureAvance(etat, hauteur))
        m_marche = Marche::Ouverture;
}

QString PositionVolet::mot() const
{
    switch (m_marche) {
    case Marche::Ouverture: return QStringLiteral("ouverture");
    case Marche::Fermeture: return QStringLiteral("fermeture");
    case Marche::Arret: return QStringLiteral("arret");
    }
    Q_UNREACHABLE();
}

QString PositionVolet::description() const
{
    // mot() has no accent, for scripts, so the stopped state is spelt here.
    return phrase(m_marche == Marche::Arret ? QStringLiteral("arrêt") : mot(), m_pourcent);
}

QString PositionVolet::annonce() const
{
    // Past this test the shutter is stopped at exactly 0 or 100, after rounding.
    if (m_marche != Marche::Arret || (m_pourcent != 0 && m_pourcent != 100))
        return description();
    return phrase(m_pourcent == 100 ? QStringLiteral("ouvert") : QStringLiteral("fermé"),
                  m_pourcent);
}

} // namespace volet
