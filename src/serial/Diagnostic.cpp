// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Diagnostic.h"

#include "common/Echappement.h"
#include "serial/ChoixCom.h"
#include "serial/NomsStables.h"
#include "serial/PriseLigne.h"
#include "serial/VerrouLigne.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace volet {

namespace {

// A small attribute of sysfs, trimmed; empty when it cannot be read.
QByteArray lireAttribut(const QString& chemin)
{
    char texte[4096];
    // The trim matters to callers that compare whole values: sysfs ends an attribute with a
    // newline, and "auto\n" would not equal "auto".
    return lireFichierCourt(QFile::encodeName(chemin).constData(), texte, sizeof texte)
               ? QByteArray(texte).trimmed()
               : QByteArray();
}

// The USB device an adapter belongs to, in sysfs (where idVendor is), empty when none.
QString appareilUsb(const struct stat& info)
{
    // Resolving the link gives the real place in the device tree, where the parents are the
    // hardware's own; the path is empty when the device has no such link, and the loop is then
    // skipped.
    QString dossier = QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/device")
                                    .arg(major(info.st_rdev))
                                    .arg(minor(info.st_rdev)))
                          .canonicalFilePath();
    // Looks at the directory itself and at most three parents. For a ttyUSB0 under
    // 1-2/1-2:1.0/ttyUSB0, idVendor turns up on the third look, in 1-2; a ttyACM device starts at
    // the interface and needs only two.
    for (int i = 0; i < 4 && !dossier.isEmpty(); ++i, dossier = QFileInfo(dossier).path())
        if (QFileInfo::exists(dossier + QStringLiteral("/idVendor")))
            return dossier;
    return {};
}

// The section of one device; an adapter's facts go to `adaptateurs`.
QString section(const QByteArray& nom, const QStringList& consoles,
                QList<AdaptateurUsb>& adaptateurs)
{
    // The name may be a link, such as one of udev's stable names. Facts are read from the device
    // it leads to, while the title shows both names when they differ.
    const QByteArray reel = cheminReel(nom);
    QString texte = nomAffichable(nom);
    if (reel != nom)
        texte += QStringLiteral(" → ") + nomAffichable(reel);
    texte += QLatin1Char('\n');
    struct stat info {};
    // A name that leads nowhere, or to something other than a character device, skips all these
    // facts but still gets the obstacles below, which say why it cannot be opened.
    if (::stat(reel.constData(), &info) == 0 && S_ISCHR(info.st_mode)) {
        QStringList stables;
        for (const QByteArray& s : nomsDUdev(reel, kDossierNomsStables))
            stables.append(nomAffichable(s));
        texte += QStringLiteral("  noms stables : %1\n")
                     .arg(stables.isEmpty() ? QStringLiteral("aucun") : stables.join(u", "));
        // The driver link's last component is the driver's name; without a link the canonical path
        // is empty and the section says "aucun".
        const QString pilote = QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/device/driver")
                                             .arg(major(info.st_rdev))
                                             .arg(minor(info.st_rdev)))
                                   .canonicalFilePath();
        texte +=
            QStringLiteral("  pilote : %1")
                .arg(pilote.isEmpty() ? QStringLiteral("aucun") : QFileInfo(pilote).fileName());
        // Only a device with a USB parent becomes an AdaptateurUsb, so built-in ports and
        // pseudo-terminals never reach texteDesPieges.
        if (const QString usb = appareilUsb(info); !usb.isEmpty()) {
            AdaptateurUsb a;
            a.peripherique = QFile::decodeName(reel);
            a.controle = usb + QStringLiteral("/power/control");
            a.fabricant = QString::fromLatin1(lireAttribut(usb + QStringLiteral("/idVendor")));
            a.produit = QString::fromLatin1(lireAttribut(usb + QStringLiteral("/idProduct")));
            a.regleBrltty = regleBrltty(a.fabricant, a.produit);
            a.veilleAuto = lireAttribut(a.controle) == "auto";
            // udev keeps its record of a character device under c, major and minor: c188:0 for the
            // first ttyUSB. Its property lines start with E:. A record that cannot be read counts
            // as not ignored, so the ModemManager warning is then given.
            a.ignoreParModemManager = lireAttribut(QStringLiteral("/run/udev/data/c%1:%2")
                                                       .arg(major(info.st_rdev))
                                                       .arg(minor(info.st_rdev)))
                                          .contains("E:ID_MM_DEVICE_IGNORE=1");
            texte += QStringLiteral(", adaptateur USB %1:%2").arg(a.fabricant, a.produit);
            adaptateurs.append(a);
        }
        texte += QLatin1Char('\n');
        // The device number is checked as well as the name, so that the console device is
        // recognised even when the list holds it under another name.
        const bool console = consoles.contains(QFile::decodeName(reel)) ||
                             info.st_rdev == makedev(kMajeurTty, kMineurConsole);
        texte += console ? QStringLiteral("  console du système : oui, volet ne la choisit pas "
                                          "de lui-même\n")
                         : QStringLiteral("  console du système : non\n");
        texte += QStringLiteral("  propriétaire « %1 », groupe « %2 », mode %3\n")
                     .arg(nomCompte(info.st_uid), nomGroupe(info.st_gid),
                          QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    // Asked with the name as given, not the resolved one, and outside the block above, so that a
    // missing device has its reason too.
    const QList<EchecPort> obstacles = examinerLigne(nom, kDossierNomsStables);
    // Another account's processes are not to be seen but by root: their holds are not
    // claimed absent.
    if (obstacles.isEmpty())
        texte += voitTousLesProcessus()
                     ? QStringLiteral("  cette session peut l'ouvrir ; personne ne le tient\n")
                     : QStringLiteral("  cette session peut l'ouvrir ; aucun programme de ce "
                                      "compte ne le tient (ceux des autres comptes ne sont "
                                      "visibles qu'en root)\n");
    // A holder, once, with what to do.
    for (const EchecPort& e : obstacles)
        texte += QStringLiteral("  %1\n").arg(
            e.cause == Cause::Occupe || e.cause == Cause::DejaOuvert
                ? texteRaison(e) + QStringLiteral(" Le fermer, puis relancer volet.")
                : texteRaison(e));
    return texte;
}

bool modemManagerTourne()
{
    bool tourne = false;
    pourChaqueProcessus([&tourne](int, const char*, pid_t pid) {
        // Each process overwrites the result, so the walk has to end at the match: returning false
        // there keeps a later process from resetting it.
        tourne = nomProcessus(pid) == QLatin1String("ModemManager");
        return !tourne;
    });
    return tourne;
}

} // namespace

// Returns the path of the first rules file that names this adapter, taking the folders in the
// order given and the files by name, or an empty string. It recognises two ways of writing a rule,
// and for the second both attributes must stand on the same line.
QString regleBrltty(const QString& fabricant, const QString& produit, const QStringList& dossiers)
{
    const QByteArray vendeur = fabricant.toLower().toLatin1();
    const QByteArray modele = produit.toLower().toLatin1();
    // The kernel's PRODUCT value writes the identifiers in hex without leading zeros, so they go
    // through a number: 0403 and 6001 give "403/6001/". The closing slash keeps a shorter product
    // number from matching the start of a longer one.
    const QByteArray nomme = QByteArray::number(vendeur.toUInt(nullptr, 16), 16) + '/' +
                             QByteArray::number(modele.toUInt(nullptr, 16), 16) + '/';
    for (const QString& dossier : dossiers)
        for (const QFileInfo& f : QDir(dossier).entryInfoList({QStringLiteral("*brltty*.rules")},
                                                              QDir::Files, QDir::Name)) {
            QFile regles(f.filePath());
            // A file that is too large or cannot be opened is passed over and the search goes on;
            // the size is tested before the whole content is read into memory.
            if (f.size() > 1024 * 1024 || !regles.open(QIODevice::ReadOnly))
                continue;
            // The text is lowered like the identifiers and the patterns, so the case of hex digits
            // and of rule keys does not matter.
            for (const QByteArray& ligne : regles.readAll().toLower().split('\n'))
                if (ligne.contains("env{product}==\"" + nomme) ||
                    (ligne.contains("attrs{idvendor}==\"" + vendeur + '"') &&
                     ligne.contains("attrs{idproduct}==\"" + modele + '"')))
                    return f.filePath();
        }
    return {};
}

// Works only from the facts it is given and reads nothing from the system. One adapter can produce
// up to three entries; an empty result tells diagnostiquer to leave out the whole heading.
QString texteDesPieges(const QList<AdaptateurUsb>& adaptateurs, bool modemManager)
{
    QString texte;
    for (const AdaptateurUsb& a : adaptateurs) {
        // Both conditions are needed: the rule proposed here sets the very property that section
        // looked for in udev's record, so once it is applied the advice disappears.
        if (modemManager && !a.ignoreParModemManager)
            texte += QStringLiteral(
                         "- ModemManager tourne et sonde %1 quelques secondes après chaque "
                         "branchement : l'ouverture peut alors être refusée. Pour qu'il laisse cet "
                         "adaptateur, cette règle dans /etc/udev/rules.d/99-volet.rules, puis sudo "
                         "udevadm control --reload et rebrancher l'adaptateur :\n"
                         "    ACTION==\"add|change\", SUBSYSTEM==\"tty\", "
                         "ATTRS{idVendor}==\"%2\", ATTRS{idProduct}==\"%3\", "
                         "ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n")
                         .arg(a.peripherique, a.fabricant, a.produit);
        // The four values go in through a single arg call, which replaces the markers in one pass;
        // a % in a path is therefore not taken for a marker.
        if (!a.regleBrltty.isEmpty())
            texte += QStringLiteral(
                         "- brltty, qui rend l'écran lisible sur un afficheur braille (certains "
                         "se branchent par un adaptateur de ce modèle), est installé, et sa règle "
                         "%1 réclame les adaptateurs "
                         "%2:%3 : s'il prend %4, celui-ci apparaît puis disparaît. Un utilisateur "
                         "aveugle ou malvoyant de cette machine peut en avoir besoin : en parler "
                         "avec lui ou avec l'administrateur de la machine.\n")
                         .arg(a.regleBrltty, a.fabricant, a.produit, a.peripherique);
        if (a.veilleAuto)
            texte += QStringLiteral("- la mise en veille automatique USB est active pour %1 (%2 "
                                    "vaut auto) : un adaptateur au repos peut se taire. Pour la "
                                    "couper : echo on | sudo tee %2\n")
                         .arg(a.peripherique, a.controle);
    }
    return texte;
}

// The order matters: COM1 is chosen first so that its device can join the list, the sections then
// fill `adaptateurs` as they are written, and the pitfalls, which need that list complete, come
// last.
Diagnostic diagnostiquer()
{
    const ChoixCom choix = ChoixCom::duSysteme(lireReglages(cheminDesReglages()));
    const QByteArray com1 = choix.choisir(1);
    const NomPort port{1, nomAffichable(com1), nomAffichable(cheminReel(com1))};
    QList<QByteArray> noms;
    for (const QString& nom : peripheriquesDuNoyau())
        noms.append(QFile::encodeName(nom));
    // A setting may name a device the kernel's list does not hold, such as a pseudo-terminal. Both
    // its names are tested, so a stable link to a listed /dev/ttyUSB0 does not give that device a
    // second section.
    if (!com1.isEmpty() && !noms.contains(com1) && !noms.contains(cheminReel(com1)))
        noms.append(com1);

    Diagnostic d;
    d.texte = QStringLiteral("Ports série de cette machine :\n");
    if (noms.isEmpty())
        d.texte += QStringLiteral("  aucun\n");
    QList<AdaptateurUsb> adaptateurs;
    for (const QByteArray& nom : noms)
        d.texte += QLatin1Char('\n') + section(nom, choix.consoles(), adaptateurs);

    d.texte += QLatin1Char('\n');
    if (com1.isEmpty()) {
        EchecPort aucun = echecDe(Cause::AucunPeripherique);
        // The ports present are attached so that the sentence can be worded from what is plugged
        // in, although none was chosen.
        aucun.presents = choix.portsPresents();
        d.texte += texteEchec(aucun) + QLatin1Char('\n');
    } else {
        d.texte +=
            QStringLiteral("COM1 : %1, car %2.\n").arg(port.peripherique, choix.raison(1, com1));
        // The line is examined again for the verdict on COM1 alone; `ouvrirait` is true only if
        // nothing at all stands in the way.
        const QList<EchecPort> obstacles = examinerLigne(com1, kDossierNomsStables);
        d.ouvrirait = obstacles.isEmpty();
        if (d.ouvrirait) {
            d.texte += QStringLiteral("COM1 s'ouvrirait.\n");
        } else {
            // Only the first obstacle is worded here; the device's own section has listed them
            // all. The assignment below replaces just the NomPort part, so the cause stays.
            EchecPort premier = obstacles.first();
            static_cast<NomPort&>(premier) = port; // the sentence begins with the port's name
            d.texte += QStringLiteral("COM1 ne s'ouvrirait pas : ") + texteEchec(premier) +
                       QLatin1Char('\n');
        }
    }
    // Covers the adapters of all the sections, not just COM1's, since another one may be the
    // user's next choice.
    if (const QString p = texteDesPieges(adaptateurs, modemManagerTourne()); !p.isEmpty())
        d.texte += QStringLiteral("\nPièges de cette machine :\n") + p;
    return d;
}

} // namespace volet
