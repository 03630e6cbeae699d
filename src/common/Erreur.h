// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace volet {

// What went wrong, worded in French for the user, or nothing when all went well. A caller
// that drops one hides a failure, hence [[nodiscard]]. The serial port's failures have a
// type of their own, serial/EchecPort, which keeps their cause and facts apart from their
// wording.
class [[nodiscard]] Erreur : public std::optional<QString> {
public:
    using std::optional<QString>::optional;
    Erreur(std::optional<QString> message)
        : std::optional<QString>(std::move(message))
    {
    }
};

} // namespace volet
