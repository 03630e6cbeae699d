// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace volet {

// The text with what would act on a terminal, or change how a line reads, written as
// escapes: the control characters, C0, DEL and C1 ("\n", "\x1B", "\x9B"), the line and
// paragraph separators, the bidirectional controls (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069: "\u202E"), the characters of no width (U+200B to U+200D,
// U+2060, U+FEFF) and the tag characters (U+E0000 to U+E007F: "\U000E0041"). So that a name
// or a path shows on one line, in its own order, every character seen, in the status bar, a
// box, standard error or the journal. Every name the program shows goes through it.
QString sansControles(const QString& texte);

// A name as the system gives it, in bytes, as it can be shown: its UTF-8 as text, any other
// byte as "\xFF", then escaped as above.
QString nomAffichable(const QByteArray& octets);

} // namespace volet
