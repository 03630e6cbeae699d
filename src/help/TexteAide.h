// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace volet {

// The most of the help file that is read: a larger file shows this much, then a line that
// says the rest is not shown.
inline constexpr qint64 kTailleMaxAide = 4 * 1024 * 1024; // bytes
// The longest line the help view shows whole; beyond, its end is cut and the cut is said.
// A plain-text view lays out a line in time that grows faster than its length.
inline constexpr qsizetype kLongueurLigneAffichee = 2000; // characters

// The most lines the help view shows; the rest is left out, and a last line says so. The
// view's memory and the time it takes to lay the text out grow with its lines, however
// short: a file of nothing but line ends is the worst case of the size cap.
inline constexpr qsizetype kLignesAffichees = 20000;

// 8-bit text from the help file: UTF-8 when its bytes are valid UTF-8, otherwise
// Windows-1252, the code page such files were usually written in.
QString decoderTexteAide(const QByteArray& octets);

// The help text: each line of the file (ending at CR or CR LF; a lone LF stays in the
// line) followed by LF then CR.
QString texteAide(const QByteArray& contenu);

// The help text as a plain-text view shows it: each LF CR pair one line break, and the
// other control characters as their visible symbols, so nothing vanishes or garbles; at
// most kLignesAffichees lines.
QString texteAideAffichable(const QString& texte);

// The help text of the file at `chemin`, or nothing when it cannot be opened or read or
// is not a regular file (a pipe, a device, a directory). Never blocks on the open.
std::optional<QString> lireFichierAide(const QString& chemin);

} // namespace volet
