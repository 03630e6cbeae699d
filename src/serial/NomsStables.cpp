// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "NomsStables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <climits>
#include <cstdlib>
#include <dirent.h>

namespace volet {

QString nomStable(const QString& reel, const QString& dossier)
{
    const QList<QByteArray> noms = nomsDUdev(QFile::encodeName(reel), QFile::encodeName(dossier));
    return noms.isEmpty() ? QString() : QFile::decodeName(noms.first());
}

QStringList adaptateursDuNoyau(const QString& classeTty, const QString& dev)
{
    QStringList adaptateurs;
    const QStringList noms = QDir(classeTty).entryList(
        {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& nom : noms) {
        const QString noeud = dev + QLatin1Char('/') + nom;
        if (QFileInfo::exists(noeud))
            adaptateurs.append(noeud);
    }
    return adaptateurs;
}

namespace {

// udev's name by identity for the device `reel` (a real node, links followed), empty when
// it has none.
QString nomParIdentite(const QString& reel, const QString& dossier)
{
    const QByteArray parId = QFile::encodeName(dossier) + "/by-id/";
    for (const QByteArray& nom : nomsDUdev(QFile::encodeName(reel), QFile::encodeName(dossier)))
        if (nom.startsWith(parId))
            return QFile::decodeName(nom);
    return {};
}

} // namespace

QList<PortPresent> completerPorts(QList<PortPresent> ports, const QStringList& adaptateurs,
                                  const QStringList& consoles, const QString& dossier)
{
    for (const QString& a : adaptateurs)
        if (std::none_of(ports.begin(), ports.end(),
                         [&a](const PortPresent& p) { return p.chemin == a; }))
            ports.append(PortPresent(a));
    for (PortPresent& p : ports) {
        p.parIdentite = nomParIdentite(p.chemin, dossier);
        p.console = consoles.contains(p.chemin);
    }
    return ports;
}

QList<QByteArray> nomsDUdev(const QByteArray& reel, const QByteArray& nomsStables)
{
    QList<QByteArray> noms;
    for (const char* sorte : {"/by-id", "/by-path"}) {
        const QByteArray dossier = nomsStables + sorte;
        DIR* d = ::opendir(dossier.constData());
        if (!d)
            continue;
        QList<QByteArray> ici;
        while (const dirent* e = ::readdir(d)) {
            char cible[PATH_MAX];
            const QByteArray lien = dossier + '/' + e->d_name;
            if (e->d_name[0] != '.' && ::realpath(lien.constData(), cible) && reel == cible)
                ici.append(lien);
        }
        ::closedir(d);
        std::sort(ici.begin(), ici.end());
        noms += ici;
    }
    return noms;
}

} // namespace volet
