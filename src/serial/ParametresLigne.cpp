// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ParametresLigne.h"

#include <QStringList>

#include <algorithm>

namespace volet {

Resultat<ParametresLigne> lireSettings(const QString& settings)
{
    // Empty fields are kept by the split, so "300,N,8,1," has five fields and is refused.
    QStringList champs = settings.split(QLatin1Char(','));
    for (QString& champ : champs)
        champ = champ.trimmed().toUpper();
    // The fields are compared as text, not as numbers: " 300, n,8,1" passes, "0300,N,8,1" does
    // not.
    if (champs != QStringList{QStringLiteral("300"), QStringLiteral("N"), QStringLiteral("8"),
                              QStringLiteral("1")})
        return Echec{QStringLiteral("Paramètres de ligne « %1 » non pris en charge : la ligne "
                                    "ne prend que 300,N,8,1 (300 bauds, sans parité, 8 bits de "
                                    "données, 1 bit d'arrêt).")
                         .arg(settings)};
    // The defaults are the accepted settings, so nothing needs converting.
    return ParametresLigne{};
}

QString texteParametres(const ParametresLigne& p)
{
    // Only the speed varies in the type; the framing is fixed because lireSettings takes no other.
    return QStringLiteral("%1 Bd 8N1").arg(p.vitesse);
}

std::optional<QString> peripheriquePour(int commPort, const QProcessEnvironment& environnement,
                                        const QList<PortPresent>& presents,
                                        const QStringList& consoles)
{
    // An explicit choice is returned as it is, checked neither against the ports present nor
    // against the consoles.
    const QString reglage = environnement.value(QStringLiteral("VOLET_COM%1").arg(commPort));
    if (!reglage.isEmpty())
        return reglage;
    // COM numbers start at 1 and ttyS numbers at 0: COM1 is /dev/ttyS0.
    const QString uart = QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
    const auto present = [&](const QString& chemin) {
        return std::any_of(presents.begin(), presents.end(),
                           [&](const PortPresent& p) { return p.chemin == chemin; });
    };
    // Set to 300 baud, the console would garble the kernel's messages and a login on it.
    if (present(uart) && !consoles.contains(uart))
        return uart;
    // Adapters stand in for COM1 alone; otherwise COM1 and COM2 could both end up on the same one.
    if (commPort != 1)
        return std::nullopt;
    std::optional<QString> adaptateur;
    for (const PortPresent& p : presents) {
        if (!p.chemin.startsWith(QLatin1String("/dev/ttyUSB")) &&
            !p.chemin.startsWith(QLatin1String("/dev/ttyACM")))
            continue;
        // Skipped before the count: with ttyUSB0 as a console and ttyUSB1 free, ttyUSB1 is still
        // the only candidate.
        if (consoles.contains(p.chemin))
            continue;
        if (adaptateur)
            return std::nullopt; // two of them: which one is the user's to say
        adaptateur = p.chemin;
    }
    // Still empty when no adapter was met.
    return adaptateur;
}

QStringList lireConsoles(const QByteArray& actives)
{
    QStringList consoles;
    // Simplifying drops the final newline and doubled blanks: "tty0 ttyS0\n" gives /dev/tty0 and
    // /dev/ttyS0. Empty input still splits into one empty name, hence the test; a name with a
    // slash is not a plain node of /dev.
    for (const QByteArray& nom : actives.simplified().split(' '))
        if (!nom.isEmpty() && !nom.contains('/'))
            consoles.append(QStringLiteral("/dev/") + QString::fromLatin1(nom));
    return consoles;
}

} // namespace volet
