// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ParametresLigne.h"

#include <QStringList>

#include <algorithm>

namespace volet {

namespace {

// The letters and numbers of the settings text, and what they stand for.
template <class T> struct Code {
    const char* texte;
    T valeur;
};
constexpr Code<Parite> kParites[] = {{"N", Parite::Aucune},
                                     {"E", Parite::Paire},
                                     {"O", Parite::Impaire},
                                     {"M", Parite::Marque},
                                     {"S", Parite::Espace}};
constexpr Code<BitsStop> kStops[] = {
    {"1", BitsStop::Un}, {"1.5", BitsStop::UnEtDemi}, {"2", BitsStop::Deux}};

// The match is exact and case-sensitive, so callers trim the field first and, for parity,
// upper-case it. Text with no row, an empty field included, gives nullopt.
template <class T, size_t N>
std::optional<T> valeurDe(const Code<T> (&codes)[N], const QString& texte)
{
    for (const Code<T>& c : codes)
        if (texte == QLatin1String(c.texte))
            return c.valeur;
    return std::nullopt;
}

// The same tables read the other way, so a row added to one serves both reading and display. A
// value without a row shows as "?".
template <class T, size_t N> QLatin1String texteDe(const Code<T> (&codes)[N], T valeur)
{
    for (const Code<T>& c : codes)
        if (c.valeur == valeur)
            return QLatin1String(c.texte);
    return QLatin1String("?");
}

} // namespace

Resultat<ParametresLigne> lireSettings(const QString& settings)
{
    // Both texts go in with one arg() call: a "%2" typed in the settings stays as typed instead of
    // being replaced by the reason.
    const auto erreur = [&settings](const QString& raison) {
        return Echec{
            QStringLiteral("Paramètres de ligne « %1 » invalides : %2.").arg(settings, raison)};
    };
    const QStringList champs = settings.split(QLatin1Char(','));
    // split() keeps empty fields: "300,N,8" gives three and stops here, while "300,N,8," gives
    // four and fails later, on its empty stop bits.
    if (champs.size() != 4)
        return erreur(QStringLiteral("quatre champs attendus, vitesse,parité,données,arrêt"));

    ParametresLigne p;
    bool ok = false;
    // Text that is not a whole number, or is too large for an int, clears ok; zero and negatives
    // convert well and need the second test.
    p.vitesse = champs[0].trimmed().toInt(&ok);
    if (!ok || p.vitesse <= 0)
        return erreur(
            QStringLiteral("la vitesse « %1 » n'est pas un nombre positif").arg(champs[0]));

    const auto parite = valeurDe(kParites, champs[1].trimmed().toUpper());
    if (!parite)
        return erreur(QStringLiteral("la parité « %1 » n'est pas N, E, O, M ou S").arg(champs[1]));
    p.parite = *parite;

    p.bitsDonnees = champs[2].trimmed().toInt(&ok);
    if (!ok || p.bitsDonnees < 5 || p.bitsDonnees > 8)
        return erreur(QStringLiteral("le nombre de bits de données « %1 » n'est pas de 5 à 8")
                          .arg(champs[2]));

    // Compared as text, not as a number: "1.5" matches but "2.0" does not.
    const auto stop = valeurDe(kStops, champs[3].trimmed());
    if (!stop)
        return erreur(QStringLiteral("le nombre de bits d'arrêt « %1 » n'est pas 1, 1.5 ou 2")
                          .arg(champs[3]));
    p.bitsStop = *stop;
    return p;
}

QString texteParametres(const ParametresLigne& p)
{
    return QStringLiteral("%1 Bd %2%3%4")
        .arg(p.vitesse)
        .arg(p.bitsDonnees)
        .arg(texteDe(kParites, p.parite), texteDe(kStops, p.bitsStop));
}

QString reglagePeripherique(int commPort, const QProcessEnvironment& environnement)
{
    return environnement.value(QStringLiteral("VOLET_COM%1").arg(commPort));
}

std::optional<QString> peripheriquePour(int commPort, const QProcessEnvironment& environnement,
                                        const QList<PortPresent>& presents,
                                        const QStringList& consoles)
{
    // The user's setting wins as it stands, checked neither against the ports present nor against
    // the consoles.
    const QString reglage = reglagePeripherique(commPort, environnement);
    if (!reglage.isEmpty())
        return reglage;
    // COM numbers start at 1 and ttyS numbers at 0: COM3 is /dev/ttyS2.
    const QString uart = QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
    const auto present = [&](const QString& chemin) {
        return std::any_of(presents.begin(), presents.end(),
                           [&](const PortPresent& p) { return p.chemin == chemin; });
    };
    // Set to 300 baud, the console would garble the kernel's messages and a login on it.
    if (present(uart) && !consoles.contains(uart))
        return uart;
    // An adapter stands in for COM1 alone; otherwise COM1 and COM2 could both end up on the same
    // one.
    if (commPort != 1)
        return std::nullopt;
    std::optional<QString> adaptateur;
    for (const PortPresent& p : presents) {
        if (!p.chemin.startsWith(QLatin1String("/dev/ttyUSB")) &&
            !p.chemin.startsWith(QLatin1String("/dev/ttyACM")))
            continue;
        // Skipped before counting: with ttyUSB0 a console and ttyUSB1 free, ttyUSB1 is still the
        // only candidate.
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
    // simplified() turns the final newline and runs of blanks into single separators, so "tty0
    // ttyS0\n" gives /dev/tty0 and /dev/ttyS0. Empty input still splits into one empty piece,
    // hence the first test; a name with a slash is dropped, which keeps results directly under
    // /dev.
    for (const QByteArray& nom : actives.simplified().split(' '))
        if (!nom.isEmpty() && !nom.contains('/'))
            consoles.append(QStringLiteral("/dev/") + QString::fromLatin1(nom));
    return consoles;
}

} // namespace volet
