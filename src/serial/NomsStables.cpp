// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "NomsStables.h"

#include "serial/VerrouLigne.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <climits>
#include <cstdlib>
#include <dirent.h>

namespace volet {

namespace {

// The links of `dossier` that lead to the device `reel`, in the order of their names, so that
// a device gets the same name each time.
QList<QByteArray> liensVers(const QByteArray& reel, const QByteArray& dossier)
{
    QList<QByteArray> liens;
    DIR* d = ::opendir(dossier.constData());
    // Without the folder there are simply no links, which callers treat like a device without a
    // name.
    if (!d)
        return liens;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray lien = dossier + '/' + e->d_name;
        // The link's target is compared with `reel` as text, so `reel` must already be the
        // resolved node, such as /dev/ttyUSB0, and not a link itself.
        if (e->d_name[0] != '.' && cheminReel(lien) == reel)
            liens.append(lien);
    }
    ::closedir(d);
    // readdir promises no order, and callers take the first link as the name.
    std::sort(liens.begin(), liens.end());
    return liens;
}

QString premier(const QList<QByteArray>& liens)
{
    return liens.isEmpty() ? QString() : QFile::decodeName(liens.first());
}

// udev's name by identity for the device `reel` (a real node, links followed), empty when
// it has none.
QString nomParIdentite(const QString& reel, const QString& dossier)
{
    return premier(liensVers(QFile::encodeName(reel), QFile::encodeName(dossier) + "/by-id"));
}

} // namespace

QString nomStable(const QString& reel, const QString& dossier)
{
    // by-path is searched only when by-id gave nothing, as it names the socket rather than the
    // device.
    const QString parId = nomParIdentite(reel, dossier);
    return parId.isEmpty() ? premier(liensVers(QFile::encodeName(reel),
                                               QFile::encodeName(dossier) + "/by-path"))
                           : parId;
}

QStringList peripheriquesDuNoyau(const QString& classeTty, const QString& dev)
{
    QStringList noms;
    const QDir classe(classeTty);
    // The order is that of text, not of numbers: ttyS10 comes before ttyS2.
    for (const QString& nom : classe.entryList(
             {QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        char type[32] = {};
        // Adapters pass on their name alone. A ttyS must have a readable type other than 0: "4\n"
        // is kept, "0\n" is dropped once trimmed, and so is a port whose type cannot be read.
        const bool uart =
            !nom.startsWith(QLatin1String("ttyS")) ||
            (lireFichierCourt(
                 QFile::encodeName(classe.filePath(nom + QStringLiteral("/type"))).constData(),
                 type, sizeof type) &&
             QByteArray(type).trimmed() != "0");
        // The kernel may know a device before its node exists; listing it then would offer a path
        // that cannot be opened.
        if (uart && QFileInfo::exists(dev + QLatin1Char('/') + nom))
            noms.append(dev + QLatin1Char('/') + nom);
    }
    return noms;
}

QStringList adaptateursDuNoyau(const QString& classeTty, const QString& dev)
{
    QStringList adaptateurs;
    // Only the file name is tested, so the filter holds whatever folder `dev` is.
    for (const QString& noeud : peripheriquesDuNoyau(classeTty, dev))
        if (!QFileInfo(noeud).fileName().startsWith(QLatin1String("ttyS")))
            adaptateurs.append(noeud);
    return adaptateurs;
}

QList<PortPresent> completerPorts(QList<PortPresent> ports, const QStringList& adaptateurs,
                                  const QStringList& consoles, const QString& dossier)
{
    // Each adapter is checked against the list as it grows, so one given twice is added once. The
    // ports added have no description.
    for (const QString& a : adaptateurs)
        if (std::none_of(ports.begin(), ports.end(),
                         [&a](const PortPresent& p) { return p.chemin == a; }))
            ports.append(PortPresent(a));
    // Done after the additions, so that ports already listed and new ones are both filled in;
    // whatever these two fields held is overwritten.
    for (PortPresent& p : ports) {
        p.parIdentite = nomParIdentite(p.chemin, dossier);
        p.console = consoles.contains(p.chemin);
    }
    return ports;
}

QList<QByteArray> nomsDUdev(const QByteArray& reel, const QByteArray& nomsStables)
{
    // Each list is sorted on its own and by-id stays in front; sorting the joined list would not
    // change which device is named, but would drop the rule that identity comes first by
    // construction.
    return liensVers(reel, nomsStables + "/by-id") + liensVers(reel, nomsStables + "/by-path");
}

} // namespace volet
