// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace volet {

inline constexpr char kMotEssai[] = "WQX";
inline constexpr char kSuffixeAide[] = "Aide.TXT";

// 1-based position of the test word in the upper-cased command line (the arguments
// without the program's name, joined by spaces), 0 when absent. A position beyond the
// 16-bit range is held at 32767: only "above 0" matters to the caller.
qint16 positionMotEssai(const QStringList& arguments);

// The help file beside the executable: its directory, the native separator, its name
// without the extension, then "Aide.TXT".
QString cheminFichierAide(const QString& cheminExecutable);

} // namespace volet
