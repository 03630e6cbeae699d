// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "app/DemarrageX.h"
#include "app/InitVar.h"
#include "common/Entier16.h"
#include "common/Hexa.h"
#include "common/Rythme.h"
#include "common/Twips.h"
#include "help/TexteAide.h"
#include "serial/Diagnostic.h"
#include "serial/EchecPort.h"
#include "serial/FichierReglages.h"
#include "serial/MoniteurReception.h"
#include "serial/ParametresLigne.h"
#include "serial/PortSerie.h"
#include "serial/PriseLigne.h"
#include "shutter/Mouvement.h"
#include "shutter/PositionVolet.h"
#include "shutter/Trame.h"

#include "Etapes.h"

#include <QDir>
#include <QMetaType>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

#include <cerrno>

#include <sys/stat.h>
#include <termios.h>

using namespace volet;

// The failure rows carry a whole EchecPort in a QTest column, which stores values through Qt's
// meta-type system. The macro has to stand at global scope, outside the namespaces, with the type
// fully qualified.
Q_DECLARE_METATYPE(volet::EchecPort)

namespace {

// A panel that records every height it is given.
struct PanneauTemoin : Panneau {
    // The starting height goes into h only, not into poses. The first entry of poses is therefore
    // the first height a tick sets, for example 2391 after a start at 2415.
    float h;
    QList<float> poses;
    explicit PanneauTemoin(float depart)
        : h(depart)
    {
    }
    float hauteur() const override { return h; }
    // A height is recorded even when it equals the current one, so an empty list proves that no
    // call was made at all. A tick that sets two heights leaves two entries, which is how the
    // closing rows see 2439 and then 2415.
    void setHauteur(float t) override
    {
        h = t;
        poses.append(t);
    }
};

// The common starting state: shutter 1, at index 0, with a full height of 2415. The other members
// keep their defaults, and the row "sans commande, rien" expects these to mean that nothing moves.
EtatMouvement etatPlein()
{
    EtatMouvement e;
    e.HauteurPleine[0] = 2415;
    return e;
}

// The command that a script's letter names, or nothing for a step no script knows.
std::optional<Commande> commandePour(const QString& pas)
{
    // The comparison is case-sensitive and takes one letter only. A number also falls through to
    // the empty result, so tick() has to try the step as a number first.
    if (pas == QLatin1String("O"))
        return Commande::Ouverture;
    if (pas == QLatin1String("F"))
        return Commande::Fermeture;
    if (pas == QLatin1String("S"))
        return Commande::Arret;
    // An unknown step gives no command rather than a default one, so that a mistyped script makes
    // tick() fail instead of testing something else.
    return std::nullopt;
}

} // namespace

// Qt Test runs the private slots as test functions and pairs them by name: xxx_data() fills a
// table, then xxx() runs once for each of its rows. Renaming one half of a pair breaks that link.
// The slots without a _data twin, such as tickDepassement(), run once. Every slot builds its own
// state, so none depends on the order of the others.
class TestRegles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrondi_data();
    void arrondi();
    void hexa_data();
    void hexa();
    void trames_data();
    void trames();
    void tick_data();
    void tick();
    void tickDepassement();
    void tickEndormiNeChangeRien();
    void position_data();
    void position();
    void positionAuFilDesPas();
    void annonce_data();
    void annonce();
    void idDemarrage_data();
    void idDemarrage();
    void motEssai_data();
    void motEssai();
    void cheminAide_data();
    void cheminAide();
    void twips_data();
    void twips();
    void reglagesPris_data();
    void reglagesPris();
    void fichierReglages_data();
    void fichierReglages();
    void journalDemande_data();
    void journalDemande();
    void settings_data();
    void settings();
    void peripherique_data();
    void peripherique();
    void echecs_data();
    void echecs();
    void avis_data();
    void avis();
    void pieges_data();
    void pieges();
    void regleBrltty_data();
    void regleBrltty();
    void apresBranchement_data();
    void apresBranchement();
    void reconnexion_data();
    void reconnexion();
    void etatLigne_data();
    void etatLigne();
    void rythme_data();
    void rythme();
    void reception_data();
    void reception();
    void lectureAide_data();
    void lectureAide();
    void fichierAide_data();
    void fichierAide();
    void affichageAide();
};

// Ties go to the even neighbour, and the range is checked on the rounded result, not on the value
// given. That is why the two ends of the 16-bit range behave differently for a fraction of .5.
void TestRegles::arrondi_data()
{
    QTest::addColumn<double>("valeur");
    QTest::addColumn<bool>("valide");
    QTest::addColumn<int>("attendu");
    QTest::newRow("2.5 vers le pair inférieur") << 2.5 << true << 2;
    QTest::newRow("3.5 vers le pair supérieur") << 3.5 << true << 4;
    QTest::newRow("-2.5 vers le pair") << -2.5 << true << -2;
    QTest::newRow("2390.85 au plus proche") << 2390.85 << true << 2391;
    // The tie lies between 32767 and 32768. The even one is 32768, which is one above the largest
    // 16-bit value, so there is no result.
    QTest::newRow("32767.5 déborde") << 32767.5 << false << 0;
    // The value itself is below the range, but the tie between -32769 and -32768 goes to the even
    // -32768, which fits.
    QTest::newRow("-32768.5 tient, au pair") << -32768.5 << true << -32768;
    QTest::newRow("32767.4 tient") << 32767.4 << true << 32767;
    // NaN has no nearest integer, so it must come back as an overflow and not as some arbitrary
    // number.
    QTest::newRow("NaN déborde") << std::nan("") << false << 0;
}

void TestRegles::arrondi()
{
    QFETCH(double, valeur);
    QFETCH(bool, valide);
    QFETCH(int, attendu);
    const auto r = arrondiEntier16(valeur);
    QCOMPARE(r.has_value(), valide);
    // The 0 in the "déborde" rows only fills the column. It is not compared, and reading *r
    // without a value would be undefined.
    if (valide)
        QCOMPARE(int(*r), attendu);
}

// The form expected is two upper-case digits with a leading zero: 13 gives "0D" and not "D". The
// values 0 and 255 are the two ends of a byte.
void TestRegles::hexa_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("13") << 13 << QStringLiteral("0D");
    QTest::newRow("0") << 0 << QStringLiteral("00");
    QTest::newRow("255") << 255 << QStringLiteral("FF");
    QTest::newRow("0x4F") << 0x4F << QStringLiteral("4F");
    QTest::newRow("0xA0") << 0xA0 << QStringLiteral("A0");
}

void TestRegles::hexa()
{
    QFETCH(int, code);
    QFETCH(QString, attendu);
    // The cast matters from 128 upwards: where char is signed, 0xA0 would otherwise be a negative
    // number.
    QCOMPARE(hexaDeuxChiffres(static_cast<unsigned char>(code)), attendu);
}

// The three frames have four bytes and differ only in the second one: 4F, 46 or 53. The command
// travels through the table as an int and is cast back in trames().
void TestRegles::trames_data()
{
    QTest::addColumn<int>("commande");
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QString>("texte");
    QTest::newRow("ouverture") << int(Commande::Ouverture) << QByteArray("\x0D\x4F\x31\x0A")
                               << QStringLiteral("0D 4F 31 0A");
    QTest::newRow("fermeture") << int(Commande::Fermeture) << QByteArray("\x0D\x46\x31\x0A")
                               << QStringLiteral("0D 46 31 0A");
    QTest::newRow("arrêt") << int(Commande::Arret) << QByteArray("\x0D\x53\x31\x0A")
                           << QStringLiteral("0D 53 31 0A");
}

void TestRegles::trames()
{
    QFETCH(int, commande);
    QFETCH(QByteArray, octets);
    QFETCH(QString, texte);
    const QByteArray t = trame(static_cast<Commande>(commande));
    // The bytes sent and the text shown for them are both checked, the text being built from the
    // frame just produced. A change to the frame therefore has to be followed in both columns.
    QCOMPARE(t, octets);
    QCOMPARE(texteTrame(t), texte);
}

// A script is a list of steps: a command letter (O, F, S) or a number of ticks.
void TestRegles::tick_data()
{
    // The column premieres holds only the beginning of the recorded heights, derniere the height
    // at the end, and nombre how many heights were set in all, which is not the number of ticks.
    // The last two columns are the flags left once the script is done.
    QTest::addColumn<float>("depart");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<float>>("premieres");
    QTest::addColumn<float>("derniere");
    QTest::addColumn<int>("nombre");
    QTest::addColumn<bool>("ouvre");
    QTest::addColumn<bool>("ferme");

    // The heights fit a step of one hundredth of the full height, rounded: 2415 - 24.15 = 2390.85
    // gives 2391, then 2366.85 gives 2367. Each step is thus 24 twips net, and (2415 - 255) / 24 =
    // 90 steps. The last 10 of the 100 ticks set nothing, yet the opening flag stays set.
    QTest::newRow("ouverture depuis le haut : 90 pas jusqu'à 255, drapeau gardé")
        << 2415.f << QStringList{"O", "100"} << QList<float>{2391, 2367, 2343} << 255.f << 90
        << true << false;
    // 255 + 90 × 24 = 2415, so the 90th tick lands exactly on the full height. Reaching it does
    // not end the closing: the flag is still set at this point.
    QTest::newRow("fermeture depuis 255 : 2415 au 90e pas, 2439 puis 2415 au 91e")
        << 255.f << QStringList{"F", "90"} << QList<float>{279, 303, 327} << 2415.f << 90 << false
        << true;
    // The 91st tick first sets 2439, beyond the full height, then brings the panel back to 2415
    // and clears the flag. That makes 90 + 2 = 92 recorded heights, and the 5 further ticks add
    // none.
    QTest::newRow("fermeture depuis 255 : finie au 91e pas")
        << 255.f << QStringList{"F", "91", "5"} << QList<float>{279, 303} << 2415.f << 92 << false
        << false;
    // Closing a panel that is already down still goes through the finishing tick, so the first of
    // the three ticks records two heights and the other two record nothing.
    QTest::newRow("fermeture à pleine hauteur : 2439 puis 2415, finie")
        << 2415.f << QStringList{"F", "3"} << QList<float>{2439, 2415} << 2415.f << 2 << false
        << false;
    // At 255 the next opening step is not taken, so nothing is recorded. Unlike a closing, an
    // opening does not clear its own flag at the end of its course.
    QTest::newRow("ouverture déjà en haut : rien ne bouge, drapeau gardé")
        << 255.f << QStringList{"O", "5"} << QList<float>{} << 255.f << 0 << true << false;
    // Three steps of 24 bring 2415 down to 2343. The stop clears the flag without moving the
    // panel, so the 10 ticks after it add nothing to the count of 3.
    QTest::newRow("arrêt pendant l'ouverture")
        << 2415.f << QStringList{"O", "3", "S", "10"} << QList<float>{2391, 2367, 2343} << 2343.f
        << 3 << false << false;
    QTest::newRow("arrêt pendant la fermeture")
        << 255.f << QStringList{"F", "2", "S", "10"} << QList<float>{279, 303} << 303.f << 2
        << false << false;
    // Ten opening steps lead to 2415 - 240 = 2175, and the closing goes on from there with 2199
    // and 2223. The new command also has to drop the opening flag: with both flags set, the two
    // motions would compete.
    QTest::newRow("inversion à mi-course : repart de la hauteur atteinte")
        << 2415.f << QStringList{"O", "10", "F", "2"}
        << QList<float>{2391, 2367, 2343, 2319, 2295, 2271, 2247, 2223, 2199, 2175, 2199, 2223}
        << 2223.f << 12 << false << true;
    QTest::newRow("sans commande, rien")
        << 2415.f << QStringList{"20"} << QList<float>{} << 2415.f << 0 << false << false;
}

// One state and one panel live through the whole script, so that a command acts on the height and
// flags left by the steps before it.
void TestRegles::tick()
{
    QFETCH(float, depart);
    QFETCH(QStringList, script);
    QFETCH(QList<float>, premieres);
    QFETCH(float, derniere);
    QFETCH(int, nombre);
    QFETCH(bool, ouvre);
    QFETCH(bool, ferme);

    EtatMouvement etat = etatPlein();
    PanneauTemoin panneau(depart);
    for (const QString& pas : script) {
        bool estNombre = false;
        // toInt() reports through estNombre whether the step is a number, which is what tells
        // ticks from command letters. For a letter, ticks is 0 and is not used.
        const int ticks = pas.toInt(&estNombre);
        if (!estNombre) {
            const std::optional<Commande> commande = commandePour(pas);
            // On failure QVERIFY2 returns from the slot, so the dereference of commande just below
            // is reached only when there is a command.
            QVERIFY2(commande, qPrintable(QStringLiteral("pas inconnu : ") + pas));
            appliquerCommande(etat, *commande);
            continue;
        }
        // A negative count would make the loop run zero times and the row could pass without
        // testing anything, so it is refused like an unknown step.
        QVERIFY2(ticks >= 0, qPrintable(QStringLiteral("pas inconnu : ") + pas));
        // A tick returns a result that can hold an error. Each one is checked, because a failed
        // step would otherwise only show up later as a wrong height.
        for (int i = 0; i < ticks; ++i)
            QVERIFY(tickVolet(etat, panneau));
    }
    // If the panel recorded fewer heights than premieres holds, mid() returns a shorter list and
    // the comparison fails, so too few steps are noticed as well as wrong ones.
    QCOMPARE(panneau.poses.mid(0, premieres.size()), premieres);
    QCOMPARE(panneau.h, derniere);
    QCOMPARE(panneau.poses.size(), nombre);
    // The flags are numbers, not booleans: a value above 0 means that the motion is on. Only that
    // is compared here, not the value itself.
    QCOMPARE(etat.EnOuverture[0] > 0, ouvre);
    QCOMPARE(etat.EnFermeture[0] > 0, ferme);
}

void TestRegles::tickDepassement()
{
    EtatMouvement etat;
    // With the largest 16-bit full height, the first closing step goes out of range: 32767 +
    // 327.67 = 33094.67. No second tick is needed to provoke the error.
    etat.HauteurPleine[0] = 32767;
    PanneauTemoin panneau(32767);
    appliquerCommande(etat, Commande::Fermeture);
    const auto tick = tickVolet(etat, panneau);
    QVERIFY(!tick);
    // The message quotes the value before rounding, 33094.67, so the text also confirms how large
    // the step was.
    QCOMPARE(tick.erreur(), QStringLiteral("Dépassement de capacité : 33094.67 ne tient pas dans "
                                           "un entier de 16 bits."));
    // The overflow must be found before the panel is touched. If the height were set first, the
    // panel would be left at a position that the state does not know.
    QVERIFY(panneau.poses.isEmpty());
}

// Whenever the timer may sleep, a tick would indeed have changed nothing: the sleeping
// timer is invisible.
void TestRegles::tickEndormiNeChangeRien()
{
    // Counts the cases where the timer may sleep. Without it the test would also pass if
    // tickPeutChanger() answered yes to everything, because the checks in the loop would then be
    // skipped.
    int endormis = 0;
    // The heights run from 0 to 2597 in steps of 7, so they start well above the top position,
    // 255, and go past the full height, 2415. With three opening and two closing values this gives
    // 372 × 6 = 2232 cases.
    for (int h = 0; h <= 2600; h += 7) {
        // 231 is the value the opening flag holds once the panel is kept at the top, as the end of
        // this test shows. It is the case where a flag is set and yet nothing moves.
        for (qint16 ouverture : {qint16(0), qint16(231), qint16(2415)}) {
            for (qint16 fermeture : {qint16(0), qint16(2415)}) {
                EtatMouvement etat = etatPlein();
                etat.EnOuverture[0] = ouverture;
                etat.EnFermeture[0] = fermeture;
                PanneauTemoin panneau{float(h)};
                // Only one direction is checked: when the answer is no, a tick must change
                // nothing. A needless yes costs a wake-up and is accepted here.
                if (tickPeutChanger(etat, panneau.h))
                    continue;
                ++endormis;
                // The state is copied before the tick because the flags count too. A tick that
                // left the panel alone but altered a flag would make the sleeping timer visible
                // later.
                const EtatMouvement avant = etat;
                QVERIFY(tickVolet(etat, panneau));
                QVERIFY2(panneau.poses.isEmpty(), qPrintable(QString::number(h)));
                QCOMPARE(etat.EnOuverture, avant.EnOuverture);
                QCOMPARE(etat.EnFermeture, avant.EnFermeture);
            }
        }
    }
    QVERIFY(endormis > 0);

    // Just after "Ouverture" at the top, one tick still stores the held height.
    EtatMouvement etat = etatPlein();
    // The command alone is not yet the resting state. The panel is already at 255 and will not
    // move, but the timer must still run once.
    appliquerCommande(etat, Commande::Ouverture);
    QVERIFY(tickPeutChanger(etat, 255));
    PanneauTemoin panneau(255);
    QVERIFY(tickVolet(etat, panneau));
    // This one tick stores the step it could not take: 255 - 24.15 = 230.85, rounded to 231. From
    // then on a further tick would store the same value, so the timer may sleep although the flag
    // is above 0.
    QCOMPARE(int(etat.EnOuverture[0]), 231);
    QVERIFY(!tickPeutChanger(etat, 255));
}

// Shutter 1 as a script and a screen reader know it, from the panel's height and the flags.
void TestRegles::position_data()
{
    // The percentage comes from the height alone and measures the opening: (2415 - height) / (2415
    // - 255), so 2415 is 0 % and 255 is 100 %. The flags decide only the word.
    QTest::addColumn<float>("hauteur");
    QTest::addColumn<qint16>("ouverture");
    QTest::addColumn<qint16>("fermeture");
    QTest::addColumn<int>("pourcent");
    QTest::addColumn<QString>("mot");
    QTest::addColumn<QString>("description");

    QTest::newRow("fermé, immobile")
        << 2415.f << qint16(0) << qint16(0) << 0 << QStringLiteral("arret")
        << QStringLiteral("Volet 1 : arrêt, 0 %");
    QTest::newRow("ouverture lancée d'en bas")
        << 2415.f << qint16(2415) << qint16(0) << 0 << QStringLiteral("ouverture")
        << QStringLiteral("Volet 1 : ouverture, 0 %");
    // (2415 - 1335) / 2160 = 1080 / 2160, exactly 50 %.
    QTest::newRow("ouverture à mi-course")
        << 1335.f << qint16(1359) << qint16(0) << 50 << QStringLiteral("ouverture")
        << QStringLiteral("Volet 1 : ouverture, 50 %");
    // One step below the top the ratio is 2136 / 2160 = 98.9 %, shown as 99 %. The value 100 is
    // reached only at 255 itself.
    QTest::newRow("ouverture au dernier pas qui bouge")
        << 279.f << qint16(279) << qint16(0) << 99 << QStringLiteral("ouverture")
        << QStringLiteral("Volet 1 : ouverture, 99 %");
    // The opening flag is still above 0, yet the word is "arret", because the panel is held at
    // 255. Reading the flag alone would announce an opening that never ends.
    QTest::newRow("ouverture tenue en haut : arrêtée, drapeau gardé")
        << 255.f << qint16(231) << qint16(0) << 100 << QStringLiteral("arret")
        << QStringLiteral("Volet 1 : arrêt, 100 %");
    QTest::newRow("fermeture depuis le haut")
        << 255.f << qint16(0) << qint16(2415) << 100 << QStringLiteral("fermeture")
        << QStringLiteral("Volet 1 : fermeture, 100 %");
    // (2415 - 1479) / 2160 = 936 / 2160 = 43.3 %, shown as 43 %.
    QTest::newRow("arrêt à 43 % (1479 twips)")
        << 1479.f << qint16(0) << qint16(0) << 43 << QStringLiteral("arret")
        << QStringLiteral("Volet 1 : arrêt, 43 %");
    // At the bottom the closing still counts as a motion until its flag is cleared. This is the
    // state after the 90th step, just before the tick that finishes the course.
    QTest::newRow("fermeture à pleine hauteur, avant le pas qui la finit")
        << 2415.f << qint16(0) << qint16(2415) << 0 << QStringLiteral("fermeture")
        << QStringLiteral("Volet 1 : fermeture, 0 %");
    // During the finishing tick the panel is briefly at 2439, where the formula gives -24 / 2160,
    // about -1 %. The percentage has to be held at 0.
    QTest::newRow("au-delà de la pleine hauteur, le temps d'un pas : 0 %")
        << 2439.f << qint16(0) << qint16(2439) << 0 << QStringLiteral("fermeture")
        << QStringLiteral("Volet 1 : fermeture, 0 %");
}

void TestRegles::position()
{
    QFETCH(float, hauteur);
    QFETCH(qint16, ouverture);
    QFETCH(qint16, fermeture);
    QFETCH(int, pourcent);
    QFETCH(QString, mot);
    QFETCH(QString, description);

    EtatMouvement etat = etatPlein();
    etat.EnOuverture[0] = ouverture;
    etat.EnFermeture[0] = fermeture;
    // The position is worked out from a state and a height given by hand. No tick runs here, so a
    // row can describe moments that last only part of a tick.
    const PositionVolet position(etat, hauteur);
    QCOMPARE(position.pourcent(), pourcent);
    // mot() is the plain word without accents, "arret", while description() writes "arrêt" in a
    // full sentence. The two are separate outputs and a change to one must not leak into the
    // other.
    QCOMPARE(position.mot(), mot);
    QCOMPARE(position.description(), description);
}

// The position follows the motion tick by tick: a full opening from the bottom counts up to
// 100 % and ends stopped, with the flag still set.
void TestRegles::positionAuFilDesPas()
{
    EtatMouvement etat = etatPlein();
    PanneauTemoin panneau(2415);
    appliquerCommande(etat, Commande::Ouverture);
    // Collects the percentages seen, leaving out a value equal to the one before it.
    QList<int> vus;
    // The bound of 100 is above the 90 steps needed. If the motion never reported a stop, the loop
    // would still end and the checks after it would fail.
    for (int i = 0; i < 100; ++i) {
        QVERIFY(tickVolet(etat, panneau));
        const PositionVolet p(etat, panneau.h);
        if (vus.isEmpty() || vus.constLast() != p.pourcent())
            vus << p.pourcent();
        // The stop is read from the position and not from the flag, which stays above 0 at the
        // top. A loop that waited for the flag would run to its bound.
        if (p.marche() == Marche::Arret)
            break;
    }
    // Each step is 24 / 2160 = 1.11 %, more than one point, so no two steps in a row share a
    // percentage. The 90 steps give 90 values, from 1 (1.11 %) to 100.
    QCOMPARE(vus.size(), 90);
    QCOMPARE(vus.constFirst(), 1);
    QCOMPARE(vus.constLast(), 100);
    QCOMPARE(PositionVolet(etat, panneau.h).description(),
             QStringLiteral("Volet 1 : arrêt, 100 %"));
    QVERIFY(etat.EnOuverture[0] > 0);
}

// What is said as a course starts, turns or ends: the motion while it moves, then where the
// panel stopped, open at the top and closed at the bottom.
void TestRegles::annonce_data()
{
    // The same inputs as for the position, but the announcement names the two ends: a panel at
    // rest is "ouvert" at 255 and "fermé" at 2415, and anywhere between them it is "arrêt" with
    // its percentage.
    QTest::addColumn<float>("hauteur");
    QTest::addColumn<qint16>("ouverture");
    QTest::addColumn<qint16>("fermeture");
    QTest::addColumn<QString>("annonce");
    QTest::newRow("ouverture lancée d'en bas")
        << 2415.f << qint16(2415) << qint16(0) << QStringLiteral("Volet 1 : ouverture, 0 %");
    QTest::newRow("fermeture depuis le haut")
        << 255.f << qint16(0) << qint16(2415) << QStringLiteral("Volet 1 : fermeture, 100 %");
    // The flag is still set, at 231, but the course is over, so the word is "ouvert" and not
    // "ouverture".
    QTest::newRow("ouverture tenue en haut : ouvert")
        << 255.f << qint16(231) << qint16(0) << QStringLiteral("Volet 1 : ouvert, 100 %");
    // With the same height and a closing flag, the position rows still say "fermeture". It is the
    // cleared flag that turns the word into "fermé".
    QTest::newRow("immobile en bas : fermé")
        << 2415.f << qint16(0) << qint16(0) << QStringLiteral("Volet 1 : fermé, 0 %");
    QTest::newRow("arrêté à 43 %")
        << 1479.f << qint16(0) << qint16(0) << QStringLiteral("Volet 1 : arrêt, 43 %");
    // One step short of the top, 98.9 % rounds to 99, and the panel is not called open.
    QTest::newRow("arrêté au dernier pas avant le haut")
        << 279.f << qint16(0) << qint16(0) << QStringLiteral("Volet 1 : arrêt, 99 %");
}

void TestRegles::annonce()
{
    QFETCH(float, hauteur);
    QFETCH(qint16, ouverture);
    QFETCH(qint16, fermeture);
    QFETCH(QString, annonce);
    EtatMouvement etat = etatPlein();
    etat.EnOuverture[0] = ouverture;
    etat.EnFermeture[0] = fermeture;
    QCOMPARE(PositionVolet(etat, hauteur).annonce(), annonce);
}

// A launcher's X startup id: the user's time it ends with, and the message that completes it,
// in pieces of 20 bytes, the value quoted and its quotes and backslashes escaped.
void TestRegles::idDemarrage_data()
{
    QTest::addColumn<QString>("id");
    // The time is an unsigned 32-bit number, held here in a signed 64-bit column so that -1 can
    // stand for no time without clashing with a real one. A time of 0 is valid and has its own
    // row.
    QTest::addColumn<qint64>("temps"); // -1: none
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("lanceur")
        << QStringLiteral("xfce4-panel/|usr|bin|volet/1234-0-hote_TIME56789") << qint64(56789)
        << QByteArray("remove: ID=\"xfce4-panel/|usr|bin|volet/1234-0-hote_TIME56789\"");
    QTest::newRow("sans temps") << QStringLiteral("id-42") << qint64(-1)
                                << QByteArray("remove: ID=\"id-42\"");
    // The marker alone is not enough: without digits after it there is no time. The message is
    // built all the same, since it needs only the id.
    QTest::newRow("_TIME sans chiffres")
        << QStringLiteral("a_TIME") << qint64(-1) << QByteArray("remove: ID=\"a_TIME\"");
    // Only digits are accepted after the marker. An ordinary number parser would take "+5" as 5.
    QTest::newRow("_TIME signé") << QStringLiteral("a_TIME+5") << qint64(-1)
                                 << QByteArray("remove: ID=\"a_TIME+5\"");
    // 4294967296 is 2 to the power 32, the first value that no longer fits. It must give no time
    // rather than wrap round to 0.
    QTest::newRow("au-delà de 32 bits") << QStringLiteral("a_TIME4294967296") << qint64(-1)
                                        << QByteArray("remove: ID=\"a_TIME4294967296\"");
    // The search starts from the end of the id, so an earlier marker in the launcher's own part
    // does not count: the time is 2, not 1.
    QTest::newRow("le dernier _TIME") << QStringLiteral("a_TIME1_TIME2") << qint64(2)
                                      << QByteArray("remove: ID=\"a_TIME1_TIME2\"");
    // The quotes and the backslash inside the id each gain a backslash, the space stays as it is
    // within the outer quotes, and the accented letter goes out as its two UTF-8 bytes.
    QTest::newRow("guillemets, barre, espace, UTF-8")
        << QStringLiteral("é \"x\"\\y_TIME0") << qint64(0)
        << QByteArray("remove: ID=\"\xc3\xa9 \\\"x\\\"\\\\y_TIME0\"");
    // Twelve bytes up to the opening quote, seven letters and the closing quote make exactly 20.
    // The first piece is then full and the terminating nul needs a second one.
    QTest::newRow("20 octets : le nul dans un second morceau")
        << QStringLiteral("abcdefg") << qint64(-1) << QByteArray("remove: ID=\"abcdefg\"");
}

void TestRegles::idDemarrage()
{
    QFETCH(QString, id);
    QFETCH(qint64, temps);
    QFETCH(QByteArray, message);
    const auto lu = volet::tempsDuDemarrage(id);
    // The optional time is brought to the table's convention, -1 for none.
    QCOMPARE(lu ? qint64(*lu) : qint64(-1), temps);
    const QList<QByteArray> morceaux = volet::morceauxDeRetrait(id);
    QByteArray tout;
    for (const QByteArray& m : morceaux) {
        // Each piece must be exactly 20 bytes, the data size of an X client message, including the
        // last one, which is filled up. Joining the pieces then gives back the message and its
        // padding.
        QCOMPARE(m.size(), 20);
        tout += m;
    }
    // The message, its nul, then nuls to the end of the last piece only.
    QCOMPARE(tout.left(message.size()), message);
    // Everything after the message must be nul, so no stray bytes follow it in the last piece.
    QCOMPARE(tout.mid(message.size()), QByteArray(tout.size() - message.size(), '\0'));
    // At least one nul ends the message and no superfluous piece follows. For the 20-byte message
    // two pieces make 40 bytes, hence the upper limit of 20; the 18 bytes for "id-42" leave 2.
    QVERIFY(tout.size() - message.size() >= 1 && tout.size() - message.size() <= 20);
}

// The result is the position of "wqx" in the arguments, counted from 1, with 0 for not found and
// no regard to case.
void TestRegles::motEssai_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("position");
    QTest::newRow("absent") << QStringList{} << 0;
    QTest::newRow("autre mot") << QStringList{"essai"} << 0;
    QTest::newRow("majuscules") << QStringList{"WQX"} << 1;
    QTest::newRow("minuscules") << QStringList{"wqx"} << 1;
    QTest::newRow("casse mêlée") << QStringList{"wQx"} << 1;
    // Three letters stand before the word, so its first letter is number 4.
    QTest::newRow("dans un mot plus long") << QStringList{"abcwqxdef"} << 4;
    // The arguments are joined by one space before the search: in "ab Wqx" the word starts at
    // character 4.
    QTest::newRow("second argument") << QStringList{"ab", "Wqx"} << 4;
    // The joining space also separates. "wq" and "x" become "wq x", so a word split over two
    // arguments is not found.
    QTest::newRow("coupé par un espace") << QStringList{"wq", "x"} << 0;
    // The word starts at position 40001, beyond a signed 16-bit number. The result stops at 32767
    // instead of wrapping to a negative number or to 0, which would read as not found.
    QTest::newRow("très loin") << QStringList{QString(40000, QLatin1Char('a')) + "wqx"} << 32767;
}

void TestRegles::motEssai()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, position);
    QCOMPARE(int(positionMotEssai(arguments)), position);
}

// The help file sits beside the program: the last extension, if there is one, is removed and
// "Aide.TXT" is added to the name. The extension is upper case, which matters on a case-sensitive
// file system.
void TestRegles::cheminAide_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("volet") << "/opt/outils/volet"
                           << "/opt/outils/voletAide.TXT";
    QTest::newRow("x.exe") << "/opt/outils/x.exe"
                           << "/opt/outils/xAide.TXT";
    QTest::newRow("espace et accents") << "/home/é t/mon volet"
                                       << "/home/é t/mon voletAide.TXT";
    // Only ".bin" goes. Cutting at the first dot would give "voletAide.TXT", the file of another
    // program.
    QTest::newRow("dernière extension seule") << "/usr/bin/volet.v2.bin"
                                              << "/usr/bin/volet.v2Aide.TXT";
}

void TestRegles::cheminAide()
{
    QFETCH(QString, executable);
    QFETCH(QString, attendu);
    QCOMPARE(cheminFichierAide(executable), attendu);
}

// A twip is 1/1440 inch, so pixels = twips × dpi / 1440. At 96 dpi one pixel is 15 twips: 2775 /
// 15 = 185.
void TestRegles::twips_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("15 twips, un pixel à 100 %") << 96.0 << 15 << 1;
    QTest::newRow("2775 twips à 100 %") << 96.0 << 2775 << 185;
    // 4455 × 144 / 1440 = 445.5, which gives 446. Truncating would lose a pixel at such scales, as
    // it would for 2415 twips, 241.5 pixels, in the next row.
    QTest::newRow("4455 twips à 150 %, demi-pixel arrondi vers le haut") << 144.0 << 4455 << 446;
    QTest::newRow("2415 twips à 150 %") << 144.0 << 2415 << 242;
    QTest::newRow("2415 twips à 200 %") << 192.0 << 2415 << 322;
}

void TestRegles::twips()
{
    QFETCH(double, dpi);
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(twipsEnPixels(twips, dpi), pixels);
}

void TestRegles::reglagesPris_data()
{
    // What the driver may read back after a request of 300 Bd 8N1 without flow control.
    QTest::addColumn<QString>("lu");
    // The first column names the one setting that differs when read back. An empty name means that
    // the driver gave back exactly what was asked.
    QTest::addColumn<bool>("pris");
    QTest::newRow("tel que demandé") << "" << true;
    QTest::newRow("une autre vitesse d'émission") << "vitesse 9600" << false;
    // Input and output speeds are held separately in termios, so a driver may change only one of
    // them. Each has its own row, because comparing one speed would miss the other.
    QTest::newRow("une autre vitesse de réception") << "réception 9600" << false;
    QTest::newRow("7 bits") << "CS7" << false;
    QTest::newRow("une parité") << "PARENB" << false;
    QTest::newRow("deux bits d'arrêt") << "CSTOPB" << false;
    QTest::newRow("le contrôle de flux matériel") << "CRTSCTS" << false;
    // What the line's frame does not depend on.
    QTest::newRow("l'écho local, qui n'est pas de la trame") << "ECHO" << true;
}

void TestRegles::reglagesPris()
{
    QFETCH(QString, lu);
    QFETCH(bool, pris);
    // The request is built on zeroed memory, so that the fields cfmakeraw() does not write still
    // have known values.
    termios demande{};
    ::cfmakeraw(&demande);
    // CSIZE is a field of several bits and has to be cleared before CS8 is set. CSTOPB and CRTSCTS
    // are cleared explicitly because cfmakeraw() leaves them alone.
    demande.c_cflag =
        (demande.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
    QCOMPARE(::cfsetispeed(&demande, B300), 0);
    QCOMPARE(::cfsetospeed(&demande, B300), 0);
    // The settings read back start as a copy and receive a single change, so the verdict of a row
    // can only come from that change.
    termios relu = demande;
    // The names must match those of the data rows. The last branch fails on an unknown name, which
    // would otherwise be taken as settings that came back unchanged.
    if (lu == u"vitesse 9600")
        QCOMPARE(::cfsetospeed(&relu, B9600), 0);
    else if (lu == u"réception 9600")
        QCOMPARE(::cfsetispeed(&relu, B9600), 0);
    else if (lu == u"CS7")
        relu.c_cflag = (relu.c_cflag & ~CSIZE) | CS7;
    else if (lu == u"PARENB")
        relu.c_cflag |= PARENB;
    else if (lu == u"CSTOPB")
        relu.c_cflag |= CSTOPB;
    else if (lu == u"CRTSCTS")
        relu.c_cflag |= CRTSCTS;
    else if (lu == u"ECHO")
        relu.c_lflag |= ECHO;
    else if (!lu.isEmpty())
        QFAIL(qPrintable(QStringLiteral("relu inconnu : ") + lu));
    // The namespace is needed: inside this class the bare name finds the test slot of the same
    // name before the function under test. The same holds for journalDemande and regleBrltty
    // further down.
    QCOMPARE(volet::reglagesPris(demande, relu), pris);
}

void TestRegles::fichierReglages_data()
{
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QByteArray>("com1");
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("les deux lignes") << QByteArray("COM1=/dev/ttyUSB0\nJOURNAL=ligne.txt\n")
                                     << QByteArray("/dev/ttyUSB0") << QByteArray("ligne.txt");
    // The [General] group counts as the top of the file. The order of the keys, the blanks around
    // "=" and the quotes do not matter, and the quotes keep the space inside the path.
    QTest::newRow("entre guillemets, dans [General]")
        << QByteArray("[General]\nJOURNAL = \"/var/tmp/a b.txt\"\nCOM1 = /dev/ttyS1\n")
        << QByteArray("/dev/ttyS1") << QByteArray("/var/tmp/a b.txt");
    // The literal is split after the byte order mark because a hexadecimal escape takes all the
    // hex digits that follow, and the C of COM1 is one. The mark must not become part of the first
    // key, nor the CR part of a value.
    QTest::newRow("une marque d'ordre des octets et des fins de ligne CRLF")
        << QByteArray("\xEF\xBB\xBF"
                      "COM1=/dev/ttyACM0\r\nJOURNAL=j.txt\r\n")
        << QByteArray("/dev/ttyACM0") << QByteArray("j.txt");
    // The same keys inside another group are not the program's, so both values stay empty, without
    // any refusal.
    QTest::newRow("dans un autre groupe : pas les siennes")
        << QByteArray("[Autre]\nCOM1=/dev/ttyS1\nJOURNAL=j.txt\n") << QByteArray() << QByteArray();
    // Keys are compared whole: COM10 is not COM1 and JOURNALE is not JOURNAL.
    QTest::newRow("un nom qui commence comme elles")
        << QByteArray("COM10=/dev/x\nJOURNALE=y\n") << QByteArray() << QByteArray();
}

void TestRegles::fichierReglages()
{
    QFETCH(QByteArray, contenu);
    QFETCH(QByteArray, com1);
    QFETCH(QByteArray, journal);
    // Each row writes its file into a fresh directory, which is removed when the slot ends, so
    // neither the user's own settings nor an earlier row can play a part.
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("volet.conf"));
    QFile f(chemin);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(contenu), contenu.size());
    // The file must be closed before it is read back, or the bytes might still be in the buffer of
    // f.
    f.close();
    const Reglages lus = lireReglages(chemin);
    // An empty refusal means that the file was accepted. It is checked first, because empty values
    // alone could also come from a file that was turned down.
    QCOMPARE(lus.refus, QString());
    QCOMPARE(lus.com1, com1);
    QCOMPARE(lus.journal, journal);
}

// The two sources resolve a relative name differently. One typed in the environment is left as it
// is, relative to the current directory, while one from the settings file is placed under the home
// directory given as third argument. An absolute path is kept in both cases.
void TestRegles::journalDemande_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("duFichier");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("ni l'un ni l'autre") << QByteArray() << QByteArray() << "";
    QTest::newRow("la variable seule, relative : au dossier courant")
        << QByteArray("ligne.txt") << QByteArray() << "ligne.txt";
    QTest::newRow("le fichier seul, relatif : au dossier personnel")
        << QByteArray() << QByteArray("journaux/ligne.txt") << "/home/ana/journaux/ligne.txt";
    QTest::newRow("le fichier seul, absolu")
        << QByteArray() << QByteArray("/var/tmp/ligne.txt") << "/var/tmp/ligne.txt";
    // The variable wins as a whole: its path is returned and the file's value is not looked at,
    // not even for the directory.
    QTest::newRow("les deux : la variable l'emporte")
        << QByteArray("/tmp/a.txt") << QByteArray("b.txt") << "/tmp/a.txt";
    QTest::newRow("une variable vide ne compte pas")
        << QByteArray() << QByteArray("b.txt") << "/home/ana/b.txt";
}

void TestRegles::journalDemande()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, duFichier);
    QFETCH(QString, attendu);
    QCOMPARE(volet::journalDemande(variable, duFichier, QStringLiteral("/home/ana")), attendu);
}

// The text must have exactly four fields: speed, parity, data bits and stop bits. Blanks around a
// field and the case of the parity are ignored, and after that only 300, N, 8 and 1 are accepted.
void TestRegles::settings_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<bool>("pris");
    QTest::newRow("300,N,8,1") << "300,N,8,1" << true;
    QTest::newRow("la parité dans l'une ou l'autre casse") << "300,n,8,1" << true;
    QTest::newRow("des blancs autour des champs") << " 300 , N , 8 , 1 " << true;
    QTest::newRow("une autre vitesse") << "9600,N,8,1" << false;
    QTest::newRow("parité paire") << "300,E,8,1" << false;
    QTest::newRow("parité impaire") << "300,O,8,1" << false;
    QTest::newRow("7 bits") << "300,N,7,1" << false;
    QTest::newRow("2 bits d'arrêt") << "300,N,8,2" << false;
    QTest::newRow("1,5 bit d'arrêt") << "300,N,8,1.5" << false;
    QTest::newRow("trois champs") << "300,N,8" << false;
    // Surplus fields are refused as well. Reading only the first four would accept this text.
    QTest::newRow("cinq champs") << "300,N,8,1,1" << false;
    QTest::newRow("vitesse non numérique") << "abc,N,8,1" << false;
    QTest::newRow("vide") << "" << false;
}

// The line takes 300 Bd 8N1 and nothing else: any other setting is refused, and said.
void TestRegles::settings()
{
    QFETCH(QString, texte);
    QFETCH(bool, pris);
    // The result holds either the settings or an error, and the error text is read only on the
    // refused side.
    const auto lu = lireSettings(texte);
    QCOMPARE(bool(lu), pris);
    if (!lu) {
        // One sentence serves for every refusal and quotes the text exactly as it was given. For
        // the empty text the quotes are simply empty.
        QCOMPARE(lu.erreur(), QStringLiteral("Paramètres de ligne « %1 » non pris en charge : la "
                                             "ligne ne prend que 300,N,8,1 (300 bauds, sans "
                                             "parité, 8 bits de données, 1 bit d'arrêt).")
                                  .arg(texte));
        // Without this return, the refused rows would go on to read settings that do not exist.
        return;
    }
    QCOMPARE(lu->vitesse, 300);
    QCOMPARE(texteParametres(*lu), QStringLiteral("300 Bd 8N1"));
}

// The setting: "-" when the variable is not set. Ports present: "chemin=description",
// separated by spaces.
void TestRegles::peripherique_data()
{
    // The order of choice is the variable VOLET_COMn, then /dev/ttyS(n-1) if it is present, then,
    // for COM1 only, a USB adapter if there is exactly one. An empty expected text means that no
    // device is chosen.
    QTest::addColumn<QString>("reglage");
    QTest::addColumn<int>("commPort");
    QTest::addColumn<QString>("presents");
    QTest::addColumn<QString>("attendu");
    // The device named by the variable is not in the list of ports present and is taken all the
    // same. Its absence is then a matter for the opening of the port, not for this choice.
    QTest::newRow("la variable l'emporte sur tout")
        << "/dev/ttyUSB3" << 1 << "/dev/ttyS0=uart /dev/ttyUSB0=FT232R"
        << "/dev/ttyUSB3";
    // An empty string here is a variable that is set but empty, unlike "-". Both lead to the
    // automatic choice.
    QTest::newRow("variable vide : comme absente") << "" << 1 << "/dev/ttyS0=uart"
                                                   << "/dev/ttyS0";
    // The built-in port comes before the adapter whatever the order of the list, which here names
    // the adapter first.
    QTest::newRow("ttyS0 réel avant l'adaptateur")
        << "-" << 1 << "/dev/ttyUSB0=FT232R /dev/ttyS0=uart"
        << "/dev/ttyS0";
    QTest::newRow("ttyS0 absent, un seul adaptateur USB") << "-" << 1 << "/dev/ttyUSB0=FT232R"
                                                          << "/dev/ttyUSB0";
    QTest::newRow("un seul adaptateur ACM") << "-" << 1 << "/dev/ttyACM0=Arduino"
                                            << "/dev/ttyACM0";
    // With two adapters, USB or ACM, nothing tells which one drives the shutter, so none is taken
    // rather than the first.
    QTest::newRow("deux adaptateurs : aucun")
        << "-" << 1 << "/dev/ttyUSB0=FT232R /dev/ttyACM0=Arduino"
        << "";
    QTest::newRow("rien de présent : aucun") << "-" << 1 << ""
                                             << "";
    // COM1 corresponds to ttyS0 only. Another built-in port is not a substitute for it, as a
    // single adapter is.
    QTest::newRow("un autre ttyS ne compte pas") << "-" << 1 << "/dev/ttyS1=uart"
                                                 << "";
    QTest::newRow("COM2 : ttyS1") << "-" << 2 << "/dev/ttyS1=uart"
                                  << "/dev/ttyS1";
    // The fallback to a lone adapter is for COM1 alone. If COM2 had it too, both numbers could
    // lead to the same device.
    QTest::newRow("COM2 ne prend pas l'adaptateur") << "-" << 2 << "/dev/ttyUSB0=FT232R"
                                                    << "";
}

static QList<PortPresent> portsDe(const QString& presents)
{
    QList<PortPresent> ports;
    // An empty text gives no port, since empty parts are skipped. The path is what precedes the
    // first "=" and the description is the rest, possibly empty. A description cannot contain a
    // space, which separates the ports.
    for (const QString& p : presents.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        ports.append(
            PortPresent(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1)));
    return ports;
}

void TestRegles::peripherique()
{
    QFETCH(QString, reglage);
    QFETCH(int, commPort);
    QFETCH(QString, presents);
    QFETCH(QString, attendu);
    QProcessEnvironment env;
    // The variable is inserted only when the row does not hold "-", which keeps "not set" and "set
    // to nothing" apart.
    if (reglage != QLatin1String("-"))
        env.insert(QStringLiteral("VOLET_COM%1").arg(commPort), reglage);
    QCOMPARE(peripheriquePour(commPort, env, portsDe(presents)).value_or(QString()), attendu);
}

// A failure of the port on /dev/ttyUSB0, as COM1, with what `completer` adds.
static EchecPort echecSur(Cause cause, const std::function<void(EchecPort&)>& completer = {})
{
    EchecPort e;
    e.cause = cause;
    e.peripherique = QStringLiteral("/dev/ttyUSB0");
    // The name given and the real device are the same by default, so the sentences show one name.
    // A row that changes only peripherique thereby describes a link, shown as "/tmp/com1 →
    // /dev/ttyUSB0".
    e.peripheriqueReel = e.peripherique;
    // The completer runs last so that it can override the values set above. The test is needed
    // because calling an empty std::function throws.
    if (completer)
        completer(e);
    return e;
}

// What follows the list of ports when none was chosen, %1 the example proposed.
constexpr char kPourEnChoisirModele[] =
    "\nPour en choisir un :\n  dans ~/.config/volet/volet.conf (le lanceur du bureau ne donne "
    "pas de variable), cette ligne :\n    COM1=%1\n  ou au lancement : VOLET_COM1=%1 "
    "volet\nLes adaptateurs branchés, sous le nom qui reste le leur : ls "
    "/dev/serial/by-id/\nPour tout examiner : volet --diagnostic";
QByteArray pourEnChoisir(const char* exemple)
{
    // The model has "%1" twice, in the settings line and in the command line, and replace() fills
    // both with the same example.
    return QByteArray(kPourEnChoisirModele).replace("%1", exemple);
}

void TestRegles::echecs_data()
{
    QTest::addColumn<EchecPort>("echec");
    QTest::addColumn<QString>("texte");
    // The state is stored as an int so that -1 can mean that the failure has no waiting state.
    // echecs() then skips the last two columns.
    QTest::addColumn<int>("etat");
    QTest::addColumn<QString>("detail");
    // `etat` and `detail`: where the failure is a reason to wait for the device.
    const auto ligne = [](const char* nom, const EchecPort& e, const char* texte,
                          std::optional<EtatLigne> etat = std::nullopt, const char* detail = "") {
        // newRow() copies the name, and fromUtf8() copies the texts, so a row may be given the
        // constData() of a temporary QByteArray: the temporary lives until the call to ligne has
        // returned.
        QTest::newRow(nom) << e << QString::fromUtf8(texte) << (etat ? int(*etat) : -1)
                           << QString::fromUtf8(detail);
    };
    // A default EchecPort has no cause and must give an empty text. This is the one row where
    // silence is right.
    ligne("rien n'a échoué", EchecPort{}, "");
    // The detail is produced by lireSettings() itself, so the sentence here follows the one that
    // settings() checks, with the port's name in front.
    ligne("paramètres invalides",
          echecSur(
              Cause::ParametresInvalides,
              [](EchecPort& e) { e.detail = lireSettings(QStringLiteral("300,X,8,1")).erreur(); }),
          "COM1 (/dev/ttyUSB0) : Paramètres de ligne « 300,X,8,1 » non pris en charge : la ligne "
          "ne prend que 300,N,8,1 (300 bauds, sans parité, 8 bits de données, 1 bit d'arrêt).");
    ligne("aucun périphérique, deux présents",
          echecSur(Cause::AucunPeripherique,
                   [](EchecPort& e) {
                       // The second port has no description, and its line must end after the path
                       // without empty brackets. The first port serves as the example to copy.
                       e.presents = portsDe(QStringLiteral("/dev/ttyUSB0=FT232R /dev/ttyACM0="));
                   }),
          (QByteArray("COM1 : aucun port série ne convient (ni VOLET_COM1, ni /dev/ttyS0, ni un "
                      "adaptateur USB seul).\nPorts série présents :\n  /dev/ttyUSB0 "
                      "(FT232R)\n  /dev/ttyACM0") +
           pourEnChoisir("/dev/ttyUSB0"))
              .constData(),
          EtatLigne::Refuse, "aucun port série ne convient");
    // The console is named as such and never proposed; an adapter is proposed by the name
    // that stays its own.
    ligne("aucun périphérique, la console et un adaptateur",
          echecSur(Cause::AucunPeripherique,
                   [](EchecPort& e) {
                       // The flag and the stable name are set on the list after parsing, by index:
                       // 0 is the console, 1 the adapter. The order of the text above must
                       // therefore not change alone.
                       e.presents = portsDe(QStringLiteral("/dev/ttyS0= /dev/ttyUSB0=FT232R"));
                       e.presents[0].console = true;
                       e.presents[1].parIdentite = QStringLiteral(
                           "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
                   }),
          (QByteArray("COM1 : aucun port série ne convient (ni VOLET_COM1, ni /dev/ttyS0, ni un "
                      "adaptateur USB seul).\nPorts série présents :\n  /dev/ttyS0 — la console "
                      "du système, à ne pas prendre\n  /dev/ttyUSB0 (FT232R), ou "
                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0") +
           pourEnChoisir("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"))
              .constData(),
          EtatLigne::Refuse, "aucun port série ne convient");
    ligne("aucun périphérique, la console seule",
          echecSur(Cause::AucunPeripherique,
                   [](EchecPort& e) {
                       // The only port present is the console, which must not be proposed. The
                       // example falls back to /dev/ttyUSB0, although no such device is in the
                       // list.
                       e.presents = portsDe(QStringLiteral("/dev/ttyS0="));
                       e.presents[0].console = true;
                   }),
          (QByteArray("COM1 : aucun port série ne convient (ni VOLET_COM1, ni /dev/ttyS0, ni un "
                      "adaptateur USB seul).\nPorts série présents :\n  /dev/ttyS0 — la console "
                      "du système, à ne pas prendre") +
           pourEnChoisir("/dev/ttyUSB0"))
              .constData(),
          EtatLigne::Refuse, "aucun port série ne convient");
    // With no port at all, one sentence replaces the list, but the advice on how to choose stays,
    // with the same fallback example.
    ligne("aucun périphérique, aucun présent", echecSur(Cause::AucunPeripherique),
          (QByteArray("COM1 : aucun port série ne convient (ni VOLET_COM1, ni /dev/ttyS0, ni un "
                      "adaptateur USB seul).\nAucun port série n'est présent.") +
           pourEnChoisir("/dev/ttyUSB0"))
              .constData(),
          EtatLigne::Refuse, "aucun port série ne convient");
    // The waiting state is "perdu" with an empty detail: the device is simply awaited, and the
    // status bar has nothing to add.
    ligne(
        "absent, par un lien",
        echecSur(Cause::Absent, [](EchecPort& e) { e.peripherique = QStringLiteral("/tmp/com1"); }),
        "COM1 (/tmp/com1 → /dev/ttyUSB0) : le périphérique n'existe pas.", EtatLigne::Perdu);
    // At the start: the ports there are, and where to look.
    ligne("absent au démarrage, deux ports présents",
          echecSur(Cause::Absent,
                   [](EchecPort& e) {
                       // This flag adds the list of ports and the places to look. The row above
                       // has the same cause without the flag and gets the bare sentence.
                       e.pistes = true;
                       e.presents = portsDe(QStringLiteral("/dev/ttyUSB1=FT232R /dev/ttyS0="));
                       e.presents[1].console = true;
                   }),
          "COM1 (/dev/ttyUSB0) : le périphérique n'existe pas.\nPorts série présents :\n  "
          "/dev/ttyUSB1 (FT232R)\n  /dev/ttyS0 — la console du système, à ne pas prendre\nLes "
          "adaptateurs branchés, sous le nom qui reste le leur : ls /dev/serial/by-id/\nPour tout "
          "examiner : volet --diagnostic",
          EtatLigne::Perdu);
    ligne("absent au démarrage, aucun port présent",
          echecSur(Cause::Absent, [](EchecPort& e) { e.pistes = true; }),
          "COM1 (/dev/ttyUSB0) : le périphérique n'existe pas.\nAucun port série n'est présent : "
          "l'adaptateur est-il branché ?\nLes adaptateurs branchés, sous le nom qui reste le "
          "leur : ls /dev/serial/by-id/\nPour tout examiner : volet --diagnostic",
          EtatLigne::Perdu);
    // Nothing is known of the group or the owner here, so the sentence stops after the refusal
    // instead of giving a command with an empty name in it.
    ligne("accès refusé, sans rien savoir", echecSur(Cause::AccesRefuse),
          "COM1 (/dev/ttyUSB0) : accès refusé.", EtatLigne::SansDroits);
    // The three refusals that follow differ in the remedy: join the group, log in again when the
    // account already has the group, or nothing to do when only the owner may open the device.
    ligne("accès refusé, au groupe",
          echecSur(Cause::AccesRefuse, [](EchecPort& e) { e.groupe = QStringLiteral("dialout"); }),
          "COM1 (/dev/ttyUSB0) : accès refusé. L'utilisateur doit appartenir au groupe « dialout "
          "», qui possède le périphérique : sudo adduser $USER dialout, puis fermer la session et "
          "la rouvrir.",
          EtatLigne::SansDroits);
    ligne("accès refusé, le groupe déjà donné au compte mais pas à la session",
          echecSur(Cause::AccesRefuse,
                   [](EchecPort& e) {
                       // The group alone would lead to the advice to run adduser. The second flag
                       // replaces it, because adding the account again would change nothing: a
                       // running session keeps the groups it got at login.
                       e.groupe = QStringLiteral("dialout");
                       e.reconnexion = true;
                   }),
          "COM1 (/dev/ttyUSB0) : accès refusé. Le compte est déjà dans le groupe « dialout » qui "
          "possède le périphérique, mais pas la session en cours, ouverte avant : fermer la "
          "session et la rouvrir (id montrera alors ce groupe).",
          EtatLigne::SansDroits);
    ligne("accès refusé, au propriétaire",
          echecSur(Cause::AccesRefuse,
                   [](EchecPort& e) { e.proprietaire = QStringLiteral("alice"); }),
          "COM1 (/dev/ttyUSB0) : accès refusé. Seul son propriétaire, « alice », peut ouvrir ce "
          "périphérique.",
          EtatLigne::SansDroits);
    ligne("boucle de liens", echecSur(Cause::BoucleLiens),
          "COM1 (/dev/ttyUSB0) : le nom mène à une boucle de liens symboliques, qui ne finit sur "
          "aucun périphérique.",
          EtatLigne::Refuse, "boucle de liens");
    ligne("nom trop long", echecSur(Cause::NomTropLong),
          "COM1 (/dev/ttyUSB0) : le nom du périphérique est trop long pour le système.",
          EtatLigne::Refuse, "nom trop long");
    // The full sentence distinguishes an ordinary wrong device from the pseudo-terminal
    // multiplexer in the next row, but both give the status bar the same short detail.
    ligne("pas un port série", echecSur(Cause::PasUnPortSerie),
          "COM1 (/dev/ttyUSB0) : ce n'est pas un port série.", EtatLigne::Refuse,
          "pas un port série");
    ligne("le multiplexeur", echecSur(Cause::Multiplexeur),
          "COM1 (/dev/ttyUSB0) : ce n'est pas un port série, mais le multiplexeur qui crée les "
          "pseudo-terminaux : chaque ouverture en ferait un nouveau, sans personne au bout.",
          EtatLigne::Refuse, "pas un port série");
    ligne("nom illisible", echecSur(Cause::NomIllisible),
          "COM1 (/dev/ttyUSB0) : le périphérique lui-même a un nom qui n'est pas du texte UTF-8 "
          ": le nommer par un lien qui en a un.",
          EtatLigne::Refuse, "nom illisible");
    // The next three rows go from nothing known, to a PID alone, to a name with its PID. The short
    // detail for the status bar is built from the same parts as the sentence.
    ligne("occupé, sans savoir par qui", echecSur(Cause::Occupe),
          "COM1 (/dev/ttyUSB0) : le port est déjà utilisé par un autre programme.",
          EtatLigne::Occupe, "un autre programme");
    ligne("occupé par un PID sans nom", echecSur(Cause::Occupe, [](EchecPort& e) { e.pid = 1234; }),
          "COM1 (/dev/ttyUSB0) : le port est déjà utilisé par un autre programme (PID 1234).",
          EtatLigne::Occupe, "un autre programme (PID 1234)");
    ligne("occupé par minicom",
          echecSur(Cause::Occupe,
                   [](EchecPort& e) {
                       e.programme = QStringLiteral("minicom");
                       e.pid = 1234;
                   }),
          "COM1 (/dev/ttyUSB0) : le port est déjà utilisé par minicom (PID 1234).",
          EtatLigne::Occupe, "minicom (PID 1234)");
    // Adds the lock file's path to a failure, then applies the row's own completion. Capturing by
    // reference is sound because echecSur() calls the inner function before it returns.
    const auto verrou = [](Cause cause, const std::function<void(EchecPort&)>& completer = {}) {
        return echecSur(cause, [&](EchecPort& e) {
            e.fichier = QStringLiteral("/run/lock/LCK..ttyUSB0");
            if (completer)
                completer(e);
        });
    };
    // The mode holds only the file type bits, and each type has its own noun with the right
    // article in the sentence. Six types are covered, the last being the general case.
    ligne("un tube à la place du verrou",
          verrou(Cause::PasUnVerrou, [](EchecPort& e) { e.mode = S_IFIFO; }),
          "COM1 (/dev/ttyUSB0) : à la place de son verrou, /run/lock/LCK..ttyUSB0 est un tube "
          "nommé, ce qu'aucun programme n'écrit : le port n'est pas ouvert. S'il n'a rien à faire "
          "là, il se retire à la main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    ligne("un lien à la place du verrou",
          verrou(Cause::PasUnVerrou, [](EchecPort& e) { e.mode = S_IFLNK; }),
          "COM1 (/dev/ttyUSB0) : à la place de son verrou, /run/lock/LCK..ttyUSB0 est un lien "
          "symbolique, ce qu'aucun programme n'écrit : le port n'est pas ouvert. S'il n'a rien à "
          "faire là, il se retire à la main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    ligne("un dossier à la place du verrou",
          verrou(Cause::PasUnVerrou, [](EchecPort& e) { e.mode = S_IFDIR; }),
          "COM1 (/dev/ttyUSB0) : à la place de son verrou, /run/lock/LCK..ttyUSB0 est un dossier, "
          "ce qu'aucun programme n'écrit : le port n'est pas ouvert. S'il n'a rien à faire là, il "
          "se retire à la main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    ligne("un périphérique à la place du verrou",
          verrou(Cause::PasUnVerrou, [](EchecPort& e) { e.mode = S_IFCHR; }),
          "COM1 (/dev/ttyUSB0) : à la place de son verrou, /run/lock/LCK..ttyUSB0 est un "
          "périphérique, ce qu'aucun programme n'écrit : le port n'est pas ouvert. S'il n'a rien "
          "à faire là, il se retire à la main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    ligne("une socket à la place du verrou",
          verrou(Cause::PasUnVerrou, [](EchecPort& e) { e.mode = S_IFSOCK; }),
          "COM1 (/dev/ttyUSB0) : à la place de son verrou, /run/lock/LCK..ttyUSB0 est une "
          "socket, ce qu'aucun programme n'écrit : le port n'est pas ouvert. S'il n'a rien à "
          "faire là, il se retire à la main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    // A mode without a known type falls back to "fichier spécial", so the sentence remains
    // complete.
    ligne("autre chose à la place du verrou",
          verrou(Cause::PasUnVerrou, [](EchecPort& e) { e.mode = 0; }),
          "COM1 (/dev/ttyUSB0) : à la place de son verrou, /run/lock/LCK..ttyUSB0 est un fichier "
          "spécial, ce qu'aucun programme n'écrit : le port n'est pas ouvert. S'il n'a rien à "
          "faire là, il se retire à la main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    // The system's error number becomes words through texteErreurSysteme(), which gives "accès
    // refusé" for EACCES. The advice to delete the file is absent here, unlike in the neighbouring
    // rows.
    ligne(
        "verrou illisible",
        verrou(Cause::VerrouIllisible, [](EchecPort& e) { e.detail = texteErreurSysteme(EACCES); }),
        "COM1 (/dev/ttyUSB0) : son verrou /run/lock/LCK..ttyUSB0 ne peut pas être lu (accès "
        "refusé) : le port n'est pas ouvert.",
        EtatLigne::Refuse, "verrou invalide");
    // The meaning of nombre depends on the cause: a size in bytes here, a session number, a speed
    // in bauds, or a count of bytes not sent in the rows further down.
    ligne("verrou trop grand",
          verrou(Cause::VerrouTropGrand, [](EchecPort& e) { e.nombre = 100000; }),
          "COM1 (/dev/ttyUSB0) : son verrou /run/lock/LCK..ttyUSB0 fait 100000 octets, bien plus "
          "qu'un verrou : le port n'est pas ouvert. S'il n'a rien à faire là, il se retire à la "
          "main (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    // Root can always remove the file, so the sentence names the owner or root. When the owner is
    // root, as in the next row, the name must not be given twice.
    ligne("verrou périmé d'un autre utilisateur",
          verrou(Cause::VerrouPerimeDAutrui,
                 [](EchecPort& e) { e.proprietaire = QStringLiteral("bob"); }),
          "COM1 (/dev/ttyUSB0) : un verrou périmé, /run/lock/LCK..ttyUSB0, laissé par un "
          "programme terminé de l'utilisateur « bob », bloque le port, et ce compte ne peut pas "
          "le retirer : seul « bob » ou root le peut (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    ligne("verrou périmé de root",
          verrou(Cause::VerrouPerimeDAutrui,
                 [](EchecPort& e) { e.proprietaire = QStringLiteral("root"); }),
          "COM1 (/dev/ttyUSB0) : un verrou périmé, /run/lock/LCK..ttyUSB0, laissé par un "
          "programme terminé de l'utilisateur « root », bloque le port, et ce compte ne peut pas "
          "le retirer : seul root le peut (rm /run/lock/LCK..ttyUSB0).",
          EtatLigne::Refuse, "verrou invalide");
    ligne("verrou périmé tenace",
          verrou(Cause::VerrouPerimeTenace,
                 [](EchecPort& e) { e.detail = texteErreurSysteme(EROFS); }),
          "COM1 (/dev/ttyUSB0) : son verrou périmé /run/lock/LCK..ttyUSB0 ne peut pas être retiré "
          "(le système de fichiers est en lecture seule).",
          EtatLigne::Refuse, "verrou invalide");
    // The port stays closed even though the device itself could be opened: without a lock file,
    // programs that rely on it would not see the port as taken. The detail shown differs from the
    // other lock rows, since no invalid lock was found.
    ligne("verrou impossible à poser",
          verrou(Cause::VerrouImpossible,
                 [](EchecPort& e) { e.detail = texteErreurSysteme(EACCES); }),
          "COM1 (/dev/ttyUSB0) : son verrou /run/lock/LCK..ttyUSB0 ne peut pas être posé (accès "
          "refusé) : le port n'est pas ouvert, car minicom et "
          "les autres programmes ne le verraient pas pris. Pour y remédier, le dossier des "
          "verrous doit être ouvert à tous, comme Debian le crée : sudo chmod 1777 /run/lock.",
          EtatLigne::Refuse, "verrou impossible à poser");
    // The session number appears in the sentence but not in the short detail for the status bar.
    ligne("terminal d'une session",
          echecSur(Cause::TerminalDeSession, [](EchecPort& e) { e.nombre = 4321; }),
          "COM1 (/dev/ttyUSB0) : c'est le terminal d'une session en cours (session 4321) : ce qui "
          "s'y tape irait au volet. Il n'est pas pris.",
          EtatLigne::Refuse, "terminal d'une session en cours");
    ligne("paramètres refusés",
          echecSur(Cause::ParametresRefuses, [](EchecPort& e) { e.nombre = 300; }),
          "COM1 (/dev/ttyUSB0) : ce n'est pas un port série, ou il refuse les paramètres de "
          "ligne 300 bauds.",
          EtatLigne::Refuse, "pas un port série");
    ligne("ouverture impossible",
          echecSur(Cause::OuvertureImpossible,
                   [](EchecPort& e) { e.detail = texteErreurSysteme(EIO); }),
          "COM1 (/dev/ttyUSB0) : impossible d'ouvrir le port (erreur d'entrée-sortie).",
          EtatLigne::Refuse, "erreur d'entrée-sortie");
    // ENOLCK has no French wording of its own, so the system's message is passed on after "détail
    // du système", which shows that those words come from elsewhere.
    ligne("réservation impossible",
          echecSur(Cause::ReservationImpossible,
                   [](EchecPort& e) { e.detail = texteErreurSysteme(ENOLCK); }),
          "COM1 (/dev/ttyUSB0) : impossible de réserver le port (détail du système : No locks "
          "available).",
          EtatLigne::Refuse, "détail du système : No locks available");
    // From here on the rows give no state, so only the sentence is compared. These failures
    // concern a port that was already open.
    ligne("émission refusée",
          echecSur(Cause::EmissionRefusee, [](EchecPort& e) { e.nombre = 510; }),
          "COM1 (/dev/ttyUSB0) : la ligne ne prend plus les données : 510 octets attendent "
          "encore de partir. Les commandes ne sont pas envoyées tant qu'elle ne les a pas prises.");
    ligne("octets non envoyés", echecSur(Cause::NonEnvoyes, [](EchecPort& e) { e.nombre = 12; }),
          "COM1 (/dev/ttyUSB0) : 12 octets n'ont pas pu être envoyés avant la fermeture : la "
          "ligne ne les prenait pas.");
    ligne("débranché", echecSur(Cause::Debranche),
          "COM1 (/dev/ttyUSB0) : le périphérique a disparu ou ne répond plus (le périphérique a "
          "été débranché ou la ligne raccrochée). Le port est fermé ; les commandes ne sont plus "
          "envoyées. Il sera rouvert dès que le périphérique reviendra.");
    ligne("erreur d'entrée-sortie", echecSur(Cause::ErreurEntreeSortie),
          "COM1 (/dev/ttyUSB0) : le périphérique a disparu ou ne répond plus (erreur "
          "d'entrée-sortie sur la ligne). Le port est fermé ; les commandes ne sont plus "
          "envoyées. Il sera rouvert dès que le périphérique reviendra.");
    // Same cause as the row "débranché", but the flag changes the ending: no reopening is
    // promised, because a new pseudo-terminal with the same number would be a different one.
    ligne("pseudo-terminal perdu",
          echecSur(Cause::Debranche, [](EchecPort& e) { e.sansRetour = true; }),
          "COM1 (/dev/ttyUSB0) : le périphérique a disparu ou ne répond plus (le périphérique a "
          "été débranché ou la ligne raccrochée). Le port est fermé ; les commandes ne sont plus "
          "envoyées. Un pseudo-terminal ne revient pas, et un autre qui prendrait son numéro ne "
          "serait pas le même : pour continuer, relancer volet sur le nouveau.");
}

// Every sentence the port can say, word for word, and what the status bar makes of it
// while the device is away.
void TestRegles::echecs()
{
    QFETCH(EchecPort, echec);
    QFETCH(QString, texte);
    QFETCH(int, etat);
    QFETCH(QString, detail);
    // Checked in both directions: a cause must produce a sentence, and no cause must produce none.
    // A new cause without a text would fail here.
    QCOMPARE(echec.cause != Cause::Aucune, !texte.isEmpty());
    QCOMPARE(texteEchec(echec), texte);
    // Rows without a waiting state stop here: etatEnAttente() is not called for their cause.
    if (etat < 0)
        return;
    QCOMPARE(int(etatEnAttente(echec.cause)), etat);
    QCOMPARE(detailEnAttente(echec), detail);
}

// What the port tells that is no failure, in the same form.
void TestRegles::avis_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");
    // In order: the COM number, the name given and the real device. The two names are equal here,
    // so the sentences show only one.
    const NomPort usb0{1, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0")};
    const NomPort s0{2, QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS0")};
    // The sentences are produced while the table is being built, so avis() only compares two
    // texts. A failure inside these functions would therefore show up in the data slot.
    QTest::newRow("revenu") << texteRetour(usb0)
                            << "COM1 (/dev/ttyUSB0) : le périphérique est revenu : port rouvert, "
                               "mêmes paramètres.";
    // The second argument is the name under which the device came back. The sentence keeps the old
    // name in front, so that the user recognises the port, and adds the new one.
    QTest::newRow("revenu sous un autre nom")
        << texteRetour(usb0, QStringLiteral("/dev/ttyUSB1"))
        << "COM1 (/dev/ttyUSB0) : le périphérique est revenu sous /dev/ttyUSB1 : port rouvert, "
           "mêmes paramètres.";
    QTest::newRow("la console, sur COM2")
        << texteConsole(s0, QStringLiteral("VOLET_COM2"), 300)
        << "COM2 (/dev/ttyS0) : ce périphérique est la console du système : il est ouvert comme "
           "VOLET_COM2 le demande, et réglé à 300 bauds ; les messages du noyau y passeront "
           "aussi.";
    // A name that holds "%1" stays as it is.
    QTest::newRow("la console, du fichier de réglages")
        << texteConsole({1, s0.peripherique, s0.peripheriqueReel},
                        QStringLiteral("le réglage COM1 de /home/%1/.config/volet/volet.conf"), 300)
        << "COM1 (/dev/ttyS0) : ce périphérique est la console du système : il est ouvert comme "
           "le réglage COM1 de /home/%1/.config/volet/volet.conf le demande, et réglé à 300 "
           "bauds ; les messages du noyau y passeront aussi.";
}

void TestRegles::avis()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(texte, attendu);
}

static ParametresLigne ligne300()
{
    // Only the speed is set; the other members keep their defaults, which the expected texts show
    // as 8N1.
    ParametresLigne p;
    p.vitesse = 300;
    return p;
}

void TestRegles::pieges_data()
{
    // Each column switches one condition on, and each condition adds its own paragraph starting
    // with "- ". When none applies the text is empty, without any heading.
    QTest::addColumn<bool>("modemManager");
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<QString>("brltty");
    QTest::addColumn<bool>("veilleAuto");
    QTest::addColumn<QString>("texte");
    QTest::newRow("rien ne s'applique") << false << false << "" << false << "";
    // The identifiers in the rule, 0403 and 6001, come from the adapter, so the lines can be
    // pasted as they stand. The rule's final line end belongs to the expected text.
    QTest::newRow("ModemManager tourne, sans règle : la règle à coller")
        << true << false << "" << false
        << "- ModemManager tourne et sonde /dev/ttyUSB0 quelques secondes après chaque "
           "branchement : l'ouverture peut alors être refusée. Pour qu'il laisse cet adaptateur, "
           "cette règle dans /etc/udev/rules.d/99-volet.rules, puis sudo udevadm control "
           "--reload et rebrancher l'adaptateur :\n    ACTION==\"add|change\", "
           "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
           "ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
    // The daemon still runs, but the rule already exempts this adapter, so advising the same rule
    // again would be pointless.
    QTest::newRow("ModemManager tourne, mais une règle lui fait laisser l'adaptateur")
        << true << true << "" << false << "";
    // The path of the rule file is the condition itself: an empty path means that brltty does not
    // claim the adapter.
    QTest::newRow("brltty le réclame : dit avec égards")
        << false << false << "/usr/lib/udev/rules.d/85-brltty.rules" << false
        << "- brltty, qui rend l'écran lisible sur un afficheur braille (certains se branchent "
           "par un adaptateur de ce modèle), est installé, et sa règle "
           "/usr/lib/udev/rules.d/85-brltty.rules réclame les adaptateurs 0403:6001 : s'il prend "
           "/dev/ttyUSB0, celui-ci apparaît puis disparaît. Un utilisateur aveugle ou malvoyant "
           "de cette machine peut en avoir besoin : en parler avec lui ou avec l'administrateur "
           "de la machine.\n";
    // The path of the control file appears twice, in the finding and in the command that changes
    // it, and both come from the adapter's controle.
    QTest::newRow("mise en veille automatique")
        << false << false << "" << true
        << "- la mise en veille automatique USB est active pour /dev/ttyUSB0 "
           "(/sys/bus/usb/devices/1-1/power/control vaut auto) : un adaptateur au repos peut se "
           "taire. Pour la couper : echo on | sudo tee /sys/bus/usb/devices/1-1/power/control\n";
}

void TestRegles::pieges()
{
    QFETCH(bool, modemManager);
    QFETCH(bool, ignore);
    QFETCH(QString, brltty);
    QFETCH(bool, veilleAuto);
    QFETCH(QString, texte);
    AdaptateurUsb a;
    a.peripherique = QStringLiteral("/dev/ttyUSB0");
    a.controle = QStringLiteral("/sys/bus/usb/devices/1-1/power/control");
    a.fabricant = QStringLiteral("0403");
    a.produit = QStringLiteral("6001");
    a.ignoreParModemManager = ignore;
    a.regleBrltty = brltty;
    a.veilleAuto = veilleAuto;
    QCOMPARE(texteDesPieges({a}, modemManager), texte);
    // Without an adapter there is nothing to report, even while ModemManager runs: the warnings
    // belong to adapters, not to the machine.
    QCOMPARE(texteDesPieges({}, modemManager), QString());
}

void TestRegles::regleBrltty_data()
{
    QTest::addColumn<QString>("fabricant");
    QTest::addColumn<QString>("produit");
    QTest::addColumn<QString>("fichier");
    QTest::newRow("CH340, par ENV{PRODUCT}") << "1a86"
                                             << "7523"
                                             << "85-brltty.rules";
    // The rule file writes the same identifiers in lower case, so the comparison must ignore case.
    QTest::newRow("CP210x, par idVendor et idProduct, en majuscules") << "10C4"
                                                                      << "EA60"
                                                                      << "85-brltty.rules";
    // A rule in the directory does name 0403:6001, but it has nothing to do with brltty. A search
    // for the identifiers alone would wrongly report 99-autre.rules.
    QTest::newRow("FTDI : pas réclamé, même par une autre règle") << "0403"
                                                                  << "6001"
                                                                  << "";
    // "752" is the beginning of "7523" in the first rule. The product must match as a whole, not
    // as a piece of text.
    QTest::newRow("un produit qui n'est que le début d'un autre") << "1a86"
                                                                  << "752"
                                                                  << "";
}

// brltty's own rules name a product without its leading zeros, in lower case.
void TestRegles::regleBrltty()
{
    QFETCH(QString, fabricant);
    QFETCH(QString, produit);
    QFETCH(QString, fichier);
    // The temporary directory is the only one searched, so the result does not depend on the udev
    // rules installed on the machine.
    QTemporaryDir regles;
    QVERIFY(regles.isValid());
    QFile brltty(regles.filePath(QStringLiteral("85-brltty.rules")));
    QVERIFY(brltty.open(QIODevice::WriteOnly));
    // The two rules show the two ways of writing identifiers that the search must understand: a
    // combined ENV{PRODUCT} and separate idVendor and idProduct attributes.
    brltty.write("ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
                 "GOTO=\"brltty_usb_run\"\n"
                 "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"ea60\", "
                 "GOTO=\"brltty_usb_run\"\n");
    // The contents must be on disk before the search opens the files, hence both are closed first.
    brltty.close();
    QFile autre(regles.filePath(QStringLiteral("99-autre.rules")));
    QVERIFY(autre.open(QIODevice::WriteOnly));
    autre.write("ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", MODE=\"0666\"\n");
    autre.close();
    // The result is the full path of the file that claims the adapter, and an empty string when
    // none does.
    QCOMPARE(volet::regleBrltty(fabricant, produit, {regles.path()}),
             fichier.isEmpty() ? QString() : regles.filePath(fichier));
}

void TestRegles::apresBranchement_data()
{
    // A refusal in the first 3 seconds after plugging in may pass by itself, so the wait is what
    // remains of them: 3000 minus the age in milliseconds. A wait of 0 means that the refusal
    // stands.
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("pseudoTerminal");
    QTest::addColumn<int>("attenteMs");
    QTest::newRow("accès refusé, branché il y a 0,5 s : le reste des 3 s")
        << Cause::AccesRefuse << 500 << false << 2500;
    QTest::newRow("occupé par un verrou, tout juste branché")
        << Cause::Occupe << 0 << false << 3000;
    // At 2999 ms one millisecond is left, and at 3000, in the next row, none. The two rows fix the
    // exact end of the delay.
    QTest::newRow("ouvert par un autre (ModemManager qui sonde)")
        << Cause::DejaOuvert << 2999 << false << 1;
    QTest::newRow("accès refusé, branché il y a 3 s : refusé")
        << Cause::AccesRefuse << 3000 << false << 0;
    // The delay applies only to causes that can clear up on their own: refused access or a port in
    // use. Neither an absent device nor a session's terminal qualifies, however young it is.
    QTest::newRow("absent : rien à attendre") << Cause::Absent << 100 << false << 0;
    QTest::newRow("terminal d'une session : rien à attendre")
        << Cause::TerminalDeSession << 100 << false << 0;
    // The cause and the age would allow a wait, but the delay is about a device just plugged in,
    // which a pseudo-terminal is not.
    QTest::newRow("un pseudo-terminal ne se branche pas") << Cause::AccesRefuse << 100 << true << 0;
    // If the clock was set back, the age is negative and the plain subtraction would give 3000 +
    // 5000 = 8000 ms. The wait is capped at 3000.
    QTest::newRow("horloge reculée : jamais plus de 3 s")
        << Cause::Occupe << -5000 << false << 3000;
}

void TestRegles::apresBranchement()
{
    QFETCH(Cause, cause);
    QFETCH(int, ageMs);
    QFETCH(bool, pseudoTerminal);
    QFETCH(int, attenteMs);
    QCOMPARE(
        attenteApresBranchement(cause, std::chrono::milliseconds(ageMs), pseudoTerminal).count(),
        attenteMs);
}

void TestRegles::reconnexion_data()
{
    // The group is the one that owns the device, principal is the account's primary group, membres
    // lists the group's members in the system's database, and session holds the groups the running
    // session really has. The answer is true when a new login alone would give access.
    QTest::addColumn<uint>("groupe");
    QTest::addColumn<uint>("principal");
    QTest::addColumn<QList<QByteArray>>("membres");
    QTest::addColumn<QList<gid_t>>("session");
    QTest::addColumn<bool>("attendu");
    const QList<QByteArray> avecAna{"bob", "ana"};
    QTest::newRow("membre dans la base, pas dans la session : se reconnecter")
        << 20u << 1000u << avecAna << QList<gid_t>{1000, 24} << true;
    // The session already has group 20, so logging in again would change nothing and the refusal
    // has another reason.
    QTest::newRow("membre dans la base et dans la session : autre chose")
        << 20u << 1000u << avecAna << QList<gid_t>{1000, 20} << false;
    QTest::newRow("absent de la base : adduser")
        << 20u << 1000u << QList<QByteArray>{"bob"} << QList<gid_t>{1000} << false;
    // The member list is empty, but 20 is the account's primary group. Such a membership is not
    // written in the list, so it has to be checked separately.
    QTest::newRow("groupe principal du compte, perdu par la session : se reconnecter")
        << 20u << 20u << QList<QByteArray>{} << QList<gid_t>{1000} << true;
    // Empty lists are valid input and mean that the account does not have the group.
    QTest::newRow("aucun membre, aucun groupe : adduser")
        << 20u << 1000u << QList<QByteArray>{} << QList<gid_t>{} << false;
}

// The account's name against the group's members: "ana" is not "anabelle".
void TestRegles::reconnexion()
{
    QFETCH(uint, groupe);
    QFETCH(uint, principal);
    QFETCH(QList<QByteArray>, membres);
    QFETCH(QList<gid_t>, session);
    QFETCH(bool, attendu);
    QCOMPARE(groupeAttenduALaConnexion(gid_t(groupe), "ana", gid_t(principal), membres, session),
             attendu);
    // The primary group is fixed at 1000 here instead of taken from the row: in the row where it
    // is 20, any account name would rightly get true, and the comparison of names would not be
    // tested.
    QVERIFY(!groupeAttenduALaConnexion(gid_t(groupe), "anabelle", gid_t(1000), membres, session));
}

void TestRegles::etatLigne_data()
{
    // The state goes through the table as an int and is turned back into an EtatLigne in
    // etatLigne().
    QTest::addColumn<int>("etat");
    QTest::addColumn<QString>("peripherique");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("ouvert") << int(EtatLigne::Ouvert) << "/dev/ttyUSB0"
                            << "COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1";
    QTest::newRow("perdu") << int(EtatLigne::Perdu) << "/dev/ttyUSB0"
                           << "COM1 : perdu, en attente du retour du périphérique — "
                              "/dev/ttyUSB0, 300 Bd 8N1";
    QTest::newRow("rouvert") << int(EtatLigne::Rouvert) << "/dev/ttyUSB0"
                             << "COM1 : rouvert — /dev/ttyUSB0, 300 Bd 8N1";
    // The wording must differ from the plain "perdu", which promises to wait for the device. Here
    // there is nothing to wait for.
    QTest::newRow("perdu sans retour") << int(EtatLigne::PerduSansRetour) << "/dev/ttyUSB0"
                                       << "COM1 : perdu ; un pseudo-terminal ne revient pas — "
                                          "/dev/ttyUSB0, 300 Bd 8N1";
    QTest::newRow("fermé") << int(EtatLigne::Ferme) << "/dev/ttyUSB0"
                           << "COM1 : fermé — /dev/ttyUSB0, 300 Bd 8N1";
    // An empty device name becomes "aucun périphérique". The line parameters are shown even so,
    // since they do not depend on a device.
    QTest::newRow("fermé, sans périphérique") << int(EtatLigne::Ferme) << ""
                                              << "COM1 : fermé — aucun périphérique, 300 Bd 8N1";
}

void TestRegles::etatLigne()
{
    QFETCH(int, etat);
    QFETCH(QString, peripherique);
    QFETCH(QString, attendu);
    QCOMPARE(texteEtatLigne(1, peripherique, ligne300(), EtatLigne(etat)), attendu);
}

// Updates asked for at these times (ms), each done when it is let through, with an interval
// of a screen frame (0) or of its own: how long each waits.
void TestRegles::rythme_data()
{
    QTest::addColumn<int>("intervalle");
    QTest::addColumn<QList<qint64>>("instants");
    QTest::addColumn<QList<qint64>>("attentes");
    // The first update passes whatever its time, here 1000, because no earlier one is there to
    // measure from.
    QTest::newRow("la première passe à l'instant") << 0 << QList<qint64>{1000} << QList<qint64>{0};
    // The frame lasts 16 ms: an update exactly 16 ms after the last one belongs to the next frame
    // and passes at once.
    QTest::newRow("une image plus tard, à l'instant")
        << 0 << QList<qint64>{0, 16, 40} << QList<qint64>{0, 0, 0};
    // Both waits run to the end of the frame that began at 0: 16 - 5 = 11 and 16 - 15 = 1.
    QTest::newRow("dans la même image : jusqu'à sa fin")
        << 0 << QList<qint64>{0, 5, 15} << QList<qint64>{0, 11, 1};
    // Measured from 0, the waits are 1000 - 16 = 984 and 1000 - 999 = 1. The update at 1000 passes
    // and starts a new interval, which is long over at 2500.
    QTest::newRow("une seconde : la suivante attend sa fin, celle d'après passe")
        << 1000 << QList<qint64>{0, 16, 999, 1000, 2500} << QList<qint64>{0, 984, 1, 0, 0};
}

void TestRegles::rythme()
{
    QFETCH(int, intervalle);
    QFETCH(QList<qint64>, instants);
    QFETCH(QList<qint64>, attentes);
    // An interval of 0 in the table stands for the default constructor, the frame interval, and is
    // not handed on as a length.
    Rythme r = intervalle ? Rythme(std::chrono::milliseconds(intervalle)) : Rythme();
    QList<qint64> vu;
    for (qint64 t : instants) {
        const qint64 a = r.attente(t);
        vu << a;
        // Only an update that went through is marked as done. Marking the waiting ones too would
        // push the end of the interval back with every request, and frequent requests could hold
        // the display back for good.
        if (a == 0)
            r.fait(t);
    }
    QCOMPARE(vu, attentes);
}

// Steps: bytes received ("r" + hex) or a clear ("e"); the display after the last step,
// or "=" when the last step must leave it unchanged.
void TestRegles::reception_data()
{
    QTest::addColumn<QStringList>("etapes");
    QTest::addColumn<QString>("affiche");
    QTest::newRow("un octet après effacement") << QStringList{"e", "r41"} << " 41";
    // Only the last four bytes are kept: of 31 to 36, the first two drop out.
    QTest::newRow("six octets d'un coup") << QStringList{"r313233343536"} << " 33 34 35 36";
    // The result must not depend on how the bytes are split on arrival, so the window of four runs
    // across the calls: the 33 comes from the second piece, the rest from the third.
    QTest::newRow("les mêmes en plusieurs fois")
        << QStringList{"r31", "r3233", "r343536"} << " 33 34 35 36";
    // The second reception leaves the same four bytes, so there is nothing new to display and no
    // text is returned.
    QTest::newRow("mêmes quatre octets deux fois : pas de changement")
        << QStringList{"r0D4F310A", "r0D4F310A"} << "=";
    // The clear also forgets what was last displayed. Otherwise the same four bytes would count as
    // unchanged and the emptied display would stay empty.
    QTest::newRow("après effacement, les mêmes s'affichent")
        << QStringList{"r0D4F310A", "e", "r0D4F310A"} << " 0D 4F 31 0A";
    // A zero byte is data like any other and must not end the text.
    QTest::newRow("octet nul") << QStringList{"r00"} << " 00";
    QTest::newRow("rien reçu") << QStringList{"r"} << "=";
}

void TestRegles::reception()
{
    QFETCH(QStringList, etapes);
    QFETCH(QString, affiche);
    MoniteurReception m;
    // Holds what the latest reception returned: a text to display, or nothing when the display is
    // to stay as it is. A clear does not alter it, so a script has to end with a reception.
    std::optional<QString> dernier;
    for (const QString& e : etapes) {
        if (e == QLatin1String("e")) {
            m.effacer();
            continue;
        }
        // The part after "r" may be empty, which is a reception of no bytes and not an error. A
        // step without "r" has no value and fails on the next line.
        const std::optional<QByteArray> octets =
            e.startsWith(QLatin1Char('r')) ? octetsEnHexa(QStringView(e).mid(1)) : std::nullopt;
        QVERIFY2(octets, qPrintable(QStringLiteral("étape inconnue : ") + e));
        dernier = m.recevoir(*octets);
    }
    if (affiche == QLatin1String("="))
        QVERIFY(!dernier.has_value());
    else
        QCOMPARE(dernier, std::optional<QString>(affiche));
    // Whatever the script, the monitor holds at most four and what it last displayed agrees with
    // what it holds, including when the last reception returned nothing.
    QVERIFY(m.Recu().size() <= 4);
    QCOMPARE(m.DernierAffiche(), m.Recu());
}

void TestRegles::lectureAide_data()
{
    // Each line of the result ends with LF then CR, in that order, whatever ended it in the file.
    // texteAideAffichable() later reduces this pair to a single LF for the view.
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QString>("texte");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\n\rb\n\r");
    // A CR alone ends a line, and the last line gets its ending even though the file has none.
    QTest::newRow("CR seul") << QByteArray("a\rb") << QStringLiteral("a\n\rb\n\r");
    QTest::newRow("vide") << QByteArray() << QString();
    // Three CRs are three empty lines. They must not be merged, or the blank lines of the help
    // text would vanish.
    QTest::newRow("rien que des CR") << QByteArray("\r\r\r") << QStringLiteral("\n\r\n\r\n\r");
    QTest::newRow("sans fin de ligne") << QByteArray("a\r\nb") << QStringLiteral("a\n\rb\n\r");
    // An LF without a CR before it does not end a line: it stays where it is and gains no CR.
    QTest::newRow("LF seul reste dans la ligne")
        << QByteArray("a\nb\r\n") << QStringLiteral("a\nb\n\r");
    // The lengths are given explicitly, 3 bytes in and 5 characters out, because without them both
    // literals would end at the nul.
    QTest::newRow("octet nul") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b\n\r", 5);
    QTest::newRow("UTF-8") << QByteArray("r\xC3\xA9glage \xC3\xA0 fa\xC3\xA7on\r\n")
                           << QStringLiteral("réglage à façon\n\r");
    // These bytes are not valid UTF-8, which is what makes the reader fall back to Windows-1252.
    // The expected text is the same as in the UTF-8 row.
    QTest::newRow("Windows-1252") << QByteArray("r\xE9glage \xE0 fa\xE7on\r\n")
                                  << QStringLiteral("réglage à façon\n\r");
    // The bytes 80, 93 and 94 are control characters in Latin-1 and printable only in
    // Windows-1252, so this row tells the two encodings apart, which the accented letters above
    // cannot do.
    QTest::newRow("Windows-1252, euro et guillemets")
        << QByteArray("\x80 \x93oui\x94") << QStringLiteral("€ “oui”\n\r");
}

void TestRegles::lectureAide()
{
    QFETCH(QByteArray, contenu);
    QFETCH(QString, texte);
    QCOMPARE(texteAide(contenu), texte);
}

// What sits at the help file's place: "absent", "dossier", "fifo", "zero" (a link to
// /dev/zero), or "N" regular bytes of lines, or "ligne N": one line of N bytes. Every case
// must come back at once, under the test's timeout.
void TestRegles::fichierAide_data()
{
    // The column lu says whether there is any text at all, and coupe whether the text was cut at
    // the limit and carries the note that says so.
    QTest::addColumn<QString>("genre");
    QTest::addColumn<bool>("lu");
    QTest::addColumn<bool>("coupe");
    const QString cap = QString::number(kTailleMaxAide);
    QTest::newRow("absent") << "absent" << false << false;
    QTest::newRow("dossier") << "dossier" << false << false;
    // Opening a named pipe for reading normally blocks until a writer comes, so this row would
    // hang if the reader did not rule such files out.
    QTest::newRow("tube nommé sans écrivain") << "fifo" << false << false;
    // /dev/zero has no end, so a reader that went on to the end of the file would never come back.
    // The link also shows that the type of its target counts.
    QTest::newRow("lien vers /dev/zero") << "zero" << false << false;
    // An empty file is a file that was read: the result has a value, the empty text, unlike the
    // four rows above.
    QTest::newRow("vide") << "0" << true << false;
    // The limit itself is still allowed. A reader that stopped there without checking whether more
    // follows would cut this file or announce a cut wrongly.
    QTest::newRow("juste au plafond") << cap << true << false;
    QTest::newRow("au-delà du plafond") << QString::number(kTailleMaxAide * 3) << true << true;
    QTest::newRow("une ligne de la taille du plafond") << "ligne " + cap << true << false;
    QTest::newRow("une ligne plus longue que le plafond")
        << "ligne " + QString::number(kTailleMaxAide + 10) << true << true;
}

void TestRegles::fichierAide()
{
    QFETCH(QString, genre);
    QFETCH(bool, lu);
    QFETCH(bool, coupe);
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath(QStringLiteral("voletAide.TXT"));
    // mkfifo() is a system call and needs the path in the file system's encoding, not as a
    // QString.
    const QByteArray nom = QFile::encodeName(chemin);
    QByteArray contenu;
    if (genre == QLatin1String("dossier")) {
        QVERIFY(QDir().mkdir(chemin));
    } else if (genre == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(nom.constData(), 0600), 0);
    } else if (genre == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), chemin));
    } else if (genre != QLatin1String("absent")) {
        // The prefix "ligne " has 6 characters, and the number after it is the size. Without the
        // prefix the whole text is the number.
        const bool uneLigne = genre.startsWith(QLatin1String("ligne "));
        bool estTaille = false;
        const qsizetype taille = genre.mid(uneLigne ? 6 : 0).toLongLong(&estTaille);
        // An unknown kind would turn into size 0 and be tested as an empty file, so it has to fail
        // here.
        QVERIFY2(estTaille && taille >= 0, qPrintable(QStringLiteral("genre inconnu : ") + genre));
        const QByteArray motif = uneLigne ? QByteArray("abcdefgh") : QByteArray("ligne d'aide\r\n");
        // One copy more than the division gives is enough for any size, and left() trims the
        // surplus. For size 0 a single copy is made and cut to nothing. The file may therefore end
        // in the middle of a line.
        contenu = motif.repeated(taille / motif.size() + 1).left(taille);
        QFile f(chemin);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(contenu), contenu.size());
    }

    const std::optional<QString> texte = lireFichierAide(chemin);
    QCOMPARE(texte.has_value(), lu);
    if (!lu)
        return;
    const QString note =
        QStringLiteral("[…] Le fichier d'aide dépasse 4 Mio : la suite n'est pas affichée.\n\r");
    QCOMPARE(texte->endsWith(note), coupe);
    if (!coupe) {
        // An uncut file must give exactly what texteAide() makes of its bytes, so the reading
        // itself adds and loses nothing.
        QCOMPARE(*texte, texteAide(contenu));
        return;
    }
    // What is shown is the file's beginning, cut at a line end when it has one.
    const QString debut = texte->left(texte->lastIndexOf(QStringLiteral("[…]")));
    // The contents are ASCII, so a byte is a character, and CR LF becomes LF CR without changing
    // the length. The 2 extra characters are the line ending given to a single line that had none.
    QVERIFY(debut.size() <= kTailleMaxAide + 2);
    // The last two characters are the line ending, which may have been added at the cut and so
    // need not stand there in the full text. Without them, the part shown must be an exact
    // beginning of it.
    QVERIFY(texteAide(contenu).startsWith(debut.chopped(2)));
    // When the file has line ends, the cut falls after a whole line. The single long line offers
    // no such place and is cut at the limit instead.
    if (contenu.contains('\r'))
        QVERIFY(debut.endsWith(QStringLiteral("ligne d'aide\n\r")));
}

void TestRegles::affichageAide()
{
    // The view takes one LF per line, so the CR of each LF CR pair is dropped.
    QCOMPARE(texteAideAffichable(QStringLiteral("a\n\rb\n\r")), QStringLiteral("a\nb\n"));
    // Nul and control characters are replaced by their visible symbols, U+2400 plus the code, so
    // 07 becomes U+2407. The tab is kept because it lays out the text. The length 6 is given
    // because of the nul inside the literal.
    QCOMPARE(texteAideAffichable(QString::fromUtf16(u"x\0y\x07\tz", 6)),
             QString::fromUtf16(u"x\u2400y\u2407\tz"));
    // Tags pass through unchanged: the help is plain text, and nothing is escaped or interpreted
    // at this stage.
    QCOMPARE(texteAideAffichable(QStringLiteral("<b>gras</b>")), QStringLiteral("<b>gras</b>"));

    // An overlong line is cut where the view still lays it out fast, and the cut is said;
    // the next line shows whole.
    const QString longue(kLongueurLigneAffichee + 500, QLatin1Char('x'));
    const QString affiche = texteAideAffichable(longue + QStringLiteral("\n\rsuite\n\r"));
    // The line keeps exactly kLongueurLigneAffichee characters, and the 500 announced are those
    // beyond them. The note stands before the line end, so the next line still starts on its own.
    QCOMPARE(affiche, QString(kLongueurLigneAffichee, QLatin1Char('x')) +
                          QStringLiteral(" […] (ligne coupée : 500 caractères de plus ne sont "
                                         "pas affichés)\nsuite\n"));
    const QString juste(kLongueurLigneAffichee, QLatin1Char('y'));
    // A line of exactly the permitted length is not cut and gets no note, which guards the limit
    // against being off by one.
    QCOMPARE(texteAideAffichable(juste + QStringLiteral("\n\r")), juste + QLatin1Char('\n'));
}

// This main creates no application object, which suits rules that need neither a window nor an
// event loop. A slot that needed one would require a different main.
QTEST_APPLESS_MAIN(TestRegles)
#include "tst_regles.moc"
