// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Echappement.h"

#include <algorithm>

namespace volet {

namespace {

// Turns text and raw bytes into a single visible line by replacing unseen or order-changing
// characters with backslash escapes. Bytes are first decoded one UTF-8 sequence at a time, then
// the result takes the same pass as ordinary text. That pass walks UTF-16 units, so surrogate
// pairs are joined before the single-unit tests.
bool invisibleOuDirectionnel(char16_t u)
{
    return u == 0x061C || (u >= 0x200B && u <= 0x200F) || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202A && u <= 0x202E) || u == 0x2060 || (u >= 0x2066 && u <= 0x2069) ||
           u == 0xFEFF;
}

} // namespace

QString sansControles(const QString& texte)
{
    QString sortie;
    sortie.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte[i];
        const char16_t u = c.unicode();
        // The tag characters (U+E0000 to U+E007F) spell text that no one sees.
        if (c.isHighSurrogate() && i + 1 < texte.size() && texte[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, texte[i + 1]);
            if (point >= 0xE0000 && point <= 0xE007F)
                sortie += QLatin1String("\\U") +
                          QString::number(point, 16).rightJustified(8, QLatin1Char('0')).toUpper();
            else
                sortie += QStringView(texte).mid(i, 2);
            // Steps over the low surrogate, already handled with its pair; an unpaired surrogate
            // reaches the last branch and is copied unchanged.
            ++i;
        } else if (u == u'\n') {
            sortie += QLatin1String("\\n");
        } else if (u == u'\t') {
            sortie += QLatin1String("\\t");
        } else if (u < 0x20 || (u >= 0x7F && u < 0xA0)) { // C0, DEL and C1
            sortie += QLatin1String("\\x") +
                      QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else if (invisibleOuDirectionnel(u)) {
            sortie += QLatin1String("\\u") +
                      QString::number(u, 16).rightJustified(4, QLatin1Char('0')).toUpper();
        } else {
            sortie += c;
        }
    }
    return sortie;
}

QString nomAffichable(const QByteArray& octets)
{
    QString texte;
    for (qsizetype i = 0; i < octets.size();) {
        const auto c = static_cast<unsigned char>(octets[i]);
        // Zero marks a byte that cannot start a sequence: a continuation byte, an overlong lead
        // (C0, C1) or F5 and above.
        const qsizetype longueur = c < 0x80   ? 1
                                   : c < 0xC2 ? 0
                                   : c < 0xE0 ? 2
                                   : c < 0xF0 ? 3
                                   : c < 0xF5 ? 4
                                              : 0;
        const QByteArray sequence = octets.mid(i, std::max<qsizetype>(longueur, 1));
        const QString lu = QString::fromUtf8(sequence);
        // The round trip must give back the same bytes. For 41 E9, E9 announces three bytes but
        // one remains, so the result is "A\xE9".
        if (longueur > 0 && sequence.size() == longueur && lu.toUtf8() == sequence &&
            !lu.contains(QChar::ReplacementCharacter)) {
            texte += lu;
            i += longueur;
        } else {
            texte += QLatin1String("\\x") +
                     QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    // Backslashes pass through unchanged, so the "\xNN" escapes added above are not escaped twice.
    return sansControles(texte);
}

} // namespace volet
