// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace volet {

// 8-bit text from the help file: UTF-8 when its bytes are valid UTF-8, otherwise
// Windows-1252, the code page such files were usually written in.
QString decoderTexteAide(const QByteArray& octets);

// The help text: each line of the file (ending at CR or CR LF; a lone LF stays in the
// line) followed by LF then CR.
QString texteAide(const QByteArray& contenu);

// The help text as a plain-text view shows it: each LF CR pair one line break, and the
// other control characters as their visible symbols, so nothing vanishes or garbles.
QString texteAideAffichable(const QString& texte);

// The help text of the file at `chemin`, or nothing when it cannot be opened or read.
std::optional<QString> lireFichierAide(const QString& chemin);

} // namespace volet
