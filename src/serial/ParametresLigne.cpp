// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ParametresLigne.h"

#include <QStringList>

namespace volet {

std::variant<ParametresLigne, QString> lireSettings(const QString& settings)
{
    const auto erreur = [&settings](const QString& raison) {
        return QStringLiteral("Paramètres de ligne « %1 » invalides : %2.").arg(settings, raison);
    };
    const QStringList champs = settings.split(QLatin1Char(','));
    if (champs.size() != 4)
        return erreur(QStringLiteral("quatre champs attendus, vitesse,parité,données,arrêt"));

    ParametresLigne p;
    bool ok = false;
    p.vitesse = champs[0].trimmed().toInt(&ok);
    if (!ok || p.vitesse <= 0)
        return erreur(
            QStringLiteral("la vitesse « %1 » n'est pas un nombre positif").arg(champs[0]));

    const QString parite = champs[1].trimmed().toUpper();
    if (parite == QLatin1String("N"))
        p.parite = Parite::Aucune;
    else if (parite == QLatin1String("E"))
        p.parite = Parite::Paire;
    else if (parite == QLatin1String("O"))
        p.parite = Parite::Impaire;
    else if (parite == QLatin1String("M"))
        p.parite = Parite::Marque;
    else if (parite == QLatin1String("S"))
        p.parite = Parite::Espace;
    else
        return erreur(QStringLiteral("la parité « %1 » n'est pas N, E, O, M ou S").arg(champs[1]));

    p.bitsDonnees = champs[2].trimmed().toInt(&ok);
    if (!ok || p.bitsDonnees < 5 || p.bitsDonnees > 8)
        return erreur(QStringLiteral("le nombre de bits de données « %1 » n'est pas de 5 à 8")
                          .arg(champs[2]));

    const QString stop = champs[3].trimmed();
    if (stop == QLatin1String("1"))
        p.bitsStop = BitsStop::Un;
    else if (stop == QLatin1String("1.5"))
        p.bitsStop = BitsStop::UnEtDemi;
    else if (stop == QLatin1String("2"))
        p.bitsStop = BitsStop::Deux;
    else
        return erreur(QStringLiteral("le nombre de bits d'arrêt « %1 » n'est pas 1, 1.5 ou 2")
                          .arg(champs[3]));
    return p;
}

QString peripheriquePour(int commPort, const QProcessEnvironment& environnement)
{
    const QString reglage = environnement.value(QStringLiteral("VOLET_COM%1").arg(commPort));
    if (!reglage.isEmpty())
        return reglage;
    return QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
}

} // namespace volet
