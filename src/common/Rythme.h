// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace volet {

// About one screen frame: no display needs to change more often than the screen does.
inline constexpr std::chrono::milliseconds kIntervalleImage{16};

// At most one display update a frame: an update goes at once when the last one is a frame
// old, and otherwise waits for the end of that frame (a newer one then takes its place).
// Times are in milliseconds from any fixed origin.
class Rythme {
public:
    // How long an update asked for at `maintenant` has to wait: 0 for at once.
    qint64 attente(qint64 maintenant) const
    {
        if (m_dernier < 0)
            return 0;
        return std::max<qint64>(0, m_dernier + kIntervalleImage.count() - maintenant);
    }
    void fait(qint64 maintenant) { m_dernier = maintenant; }

private:
    qint64 m_dernier = -1;
};

} // namespace volet
