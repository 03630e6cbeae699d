// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace volet {

// About one screen frame: no display needs to change more often than the screen does.
inline constexpr std::chrono::milliseconds kIntervalleImage{16};

// At most one update an interval, a screen frame unless told otherwise: an update goes at
// once when the last one is an interval old, and otherwise waits for the end of that
// interval (a newer one then takes its place). Times are in milliseconds from any fixed
// origin.
class Rythme {
public:
    explicit Rythme(std::chrono::milliseconds intervalle = kIntervalleImage)
        : m_intervalle(intervalle.count())
    {
    }
    // How long an update asked for at `maintenant` has to wait: 0 for at once.
    qint64 attente(qint64 maintenant) const
    {
        if (m_dernier < 0)
            return 0;
        return std::max<qint64>(0, m_dernier + m_intervalle - maintenant);
    }
    void fait(qint64 maintenant) { m_dernier = maintenant; }

private:
    qint64 m_intervalle;
    qint64 m_dernier = -1;
};

} // namespace volet
