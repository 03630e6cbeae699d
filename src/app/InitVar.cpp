// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "InitVar.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace volet {

qint16 positionMotEssai(const QStringList& arguments)
{
    // Upper-casing lets the word match however it was typed, even inside a longer argument: "a"
    // and "wqx" give "A WQX", index 2, so 3 is returned.
    const QString ligne = arguments.join(QLatin1Char(' ')).toUpper();
    const qsizetype index = ligne.indexOf(QLatin1String(kMotEssai), 0, Qt::CaseSensitive);
    if (index < 0)
        return 0;
    return static_cast<qint16>(std::min<qsizetype>(index + 1, std::numeric_limits<qint16>::max()));
}

QString cheminFichierAide(const QString& cheminExecutable)
{
    const QFileInfo info(cheminExecutable);
    // Only the last extension goes: "volet.1.exe" gives "volet.1Aide.TXT". A relative path is
    // resolved against the current directory.
    return QDir::toNativeSeparators(info.absolutePath()) + QDir::separator() +
           info.completeBaseName() + QLatin1String(kSuffixeAide);
}

} // namespace volet
