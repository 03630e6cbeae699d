// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Polls `condition`, the event loop running in between, until it holds or `delaiMs` has
// passed; whether it held.
inline bool attendre(const std::function<bool()>& condition, int delaiMs = 10000)
{
    QDeadlineTimer limite(delaiMs);
    while (!condition()) {
        if (limite.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}
