// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace volet {

// What the settings file a user writes by hand (~/.config/volet/volet.conf) says, as QSettings
// writes it: lines COM1=… and JOURNAL=… before any group, or in [General]; a value may be
// quoted; a byte-order mark and CR LF line ends are read. `refus`: why the file was passed
// over (it is not a regular file, it is too large, it cannot be read); empty when it was
// read, or when there is none.
struct Reglages {
    QByteArray com1;
    QByteArray journal;
    QString refus;
};

// The file opened without waiting (a FIFO would hold the start-up for ever), and read only if
// it is a regular file under kTailleMaxReglages.
inline constexpr qint64 kTailleMaxReglages = 64 * 1024;
Reglages lireReglages(const QString& chemin);

// The settings file of this user.
QString cheminDesReglages();

// The journal asked for: `variable` (VOLET_JOURNAL) when it is given and not empty, otherwise
// the file's JOURNAL=, a relative path there being relative to `dossierPersonnel`; empty when
// neither asks for one.
QString journalDemande(const QByteArray& variable, const QByteArray& duFichier,
                       const QString& dossierPersonnel);

} // namespace volet
