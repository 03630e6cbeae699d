// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

namespace volet {

// Set by the build from the project's version.
inline constexpr char kVersion[] = VOLET_VERSION;

// The one of the two words every program answers, "--help" or "--version", that the
// command line holds as a whole argument, the first one given; empty when neither.
inline QString motDInformation(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a == QLatin1String("--help") || a == QLatin1String("--version"))
            return a;
    return {};
}

} // namespace volet
