// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ParametresLigne.h"

#include <QStringList>

#include <algorithm>

namespace volet {

Resultat<ParametresLigne> lireSettings(const QString& settings)
{
    const auto erreur = [&settings](const QString& raison) {
        return Echec{
            QStringLiteral("Paramètres de ligne « %1 » invalides : %2.").arg(settings, raison)};
    };
    const QStringList champs = settings.split(QLatin1Char(','));
    if (champs.size() != 4)
        return erreur(QStringLiteral("quatre champs attendus, vitesse,parité,données,arrêt"));
    // "la vitesse « 9600 » n'est pas 300, la seule que la ligne prend"
    const auto seul = [&erreur](const QString& quoi, const QString& lu, const QString& pris,
                                const QString& seule) {
        return erreur(QStringLiteral("%1 « %2 » n'est pas %3, %4 que la ligne prend")
                          .arg(quoi, lu, pris, seule));
    };
    const QString laSeule = QStringLiteral("la seule");
    const QString leSeul = QStringLiteral("le seul");
    if (champs[0].trimmed() != QLatin1String("300"))
        return seul(QStringLiteral("la vitesse"), champs[0], QStringLiteral("300"), laSeule);
    if (champs[1].trimmed().toUpper() != QLatin1String("N"))
        return seul(QStringLiteral("la parité"), champs[1], QStringLiteral("N (aucune)"), laSeule);
    if (champs[2].trimmed() != QLatin1String("8"))
        return seul(QStringLiteral("le nombre de bits de données"), champs[2], QStringLiteral("8"),
                    leSeul);
    if (champs[3].trimmed() != QLatin1String("1"))
        return seul(QStringLiteral("le nombre de bits d'arrêt"), champs[3], QStringLiteral("1"),
                    leSeul);
    return ParametresLigne{};
}

QString texteParametres(const ParametresLigne& p)
{
    return QStringLiteral("%1 Bd 8N1").arg(p.vitesse);
}

QString reglagePeripherique(int commPort, const QProcessEnvironment& environnement)
{
    return environnement.value(QStringLiteral("VOLET_COM%1").arg(commPort));
}

std::optional<QString> peripheriquePour(int commPort, const QProcessEnvironment& environnement,
                                        const QList<PortPresent>& presents,
                                        const QStringList& consoles)
{
    const QString reglage = reglagePeripherique(commPort, environnement);
    if (!reglage.isEmpty())
        return reglage;
    const QString uart = QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
    const auto present = [&](const QString& chemin) {
        return std::any_of(presents.begin(), presents.end(),
                           [&](const PortPresent& p) { return p.chemin == chemin; });
    };
    // Set to 300 baud, the console would garble the kernel's messages and a login on it.
    if (present(uart) && !consoles.contains(uart))
        return uart;
    if (commPort != 1)
        return std::nullopt;
    std::optional<QString> adaptateur;
    for (const PortPresent& p : presents) {
        if (!p.chemin.startsWith(QLatin1String("/dev/ttyUSB")) &&
            !p.chemin.startsWith(QLatin1String("/dev/ttyACM")))
            continue;
        if (consoles.contains(p.chemin))
            continue;
        if (adaptateur)
            return std::nullopt; // two of them: which one is the user's to say
        adaptateur = p.chemin;
    }
    return adaptateur;
}

QStringList lireConsoles(const QByteArray& actives)
{
    QStringList consoles;
    for (const QByteArray& nom : actives.simplified().split(' '))
        if (!nom.isEmpty() && !nom.contains('/'))
            consoles.append(QStringLiteral("/dev/") + QString::fromLatin1(nom));
    return consoles;
}

} // namespace volet
