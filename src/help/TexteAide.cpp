// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "TexteAide.h"

#include "common/Descripteur.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; unassigned codes map to U+FFFD.
constexpr char16_t kCp1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Each byte gives exactly one UTF-16 unit, so the result's size is known at the start. Byte 0x80
// takes entry 0 of the table, U+20AC; byte 0xE9 is outside its range and stays U+00E9.
QString depuisCp1252(const QByteArray& octets)
{
    QString texte(octets.size(), Qt::Uninitialized);
    QChar* sortie = texte.data();
    for (const char c : octets) {
        // Plain char may be signed: 0xE9 would then be negative and miss the range test.
        const auto code = static_cast<unsigned char>(c);
        *sortie++ =
            (code >= 0x80 && code < 0xA0) ? QChar(kCp1252[code - 0x80]) : QChar(char16_t(code));
    }
    return texte;
}

} // namespace

QString decoderTexteAide(const QByteArray& octets)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to a QString, so hasError() means something only after
    // this line. One invalid sequence is enough to have the whole text read again as Windows-1252.
    QString texte = utf8.decode(octets);
    if (!utf8.hasError())
        return texte;
    return depuisCp1252(octets);
}

QString texteAide(const QByteArray& contenu)
{
    const QString source = decoderTexteAide(contenu);
    QString texte;
    // A line ended by CR alone grows by one character, one ended by CR LF keeps its size. The
    // sixteenth covers CR-only lines of sixteen characters or more, and the 2 the end added to an
    // unfinished last line.
    texte.reserve(source.size() + source.size() / 16 + 2);
    qsizetype debut = 0;
    // Each turn takes one line: "A\r\nB\rC" becomes "A\n\rB\n\rC\n\r". A final line end adds no
    // empty line after it, and empty input gives an empty text.
    while (debut < source.size()) {
        qsizetype fin = source.indexOf(QLatin1Char('\r'), debut);
        qsizetype suite;
        if (fin < 0) {
            fin = source.size();
            suite = fin;
        } else {
            suite = fin + 1;
            if (suite < source.size() && source[suite] == QLatin1Char('\n'))
                ++suite;
        }
        texte += QStringView(source).mid(debut, fin - debut);
        texte += QLatin1String("\n\r");
        debut = suite;
    }
    return texte;
}

QString texteAideAffichable(const QString& texte)
{
    QString affiche;
    // Reserves for the text's own size, but for no more than 80 characters on each line that can
    // be shown.
    affiche.reserve(std::min<qsizetype>(texte.size(), kLignesAffichees * 80));
    qsizetype longueurLigne = 0;
    qsizetype lignes = 0;
    for (qsizetype i = 0; i < texte.size(); ++i) {
        // Tested only when another character follows, so a text of exactly kLignesAffichees lines,
        // each ended by LF CR, ends without this notice.
        if (lignes == kLignesAffichees) {
            affiche += QStringLiteral("[…] Le fichier d'aide dépasse %1 lignes : la suite n'est "
                                      "pas affichée.\n")
                           .arg(kLignesAffichees);
            break;
        }
        const QChar c = texte[i];
        // A line of exactly 2000 characters is shown whole, since its LF comes next. One of 2005
        // shows 2000, then says that 5 are missing.
        if (longueurLigne == kLongueurLigneAffichee && c != QLatin1Char('\n')) {
            qsizetype fin = texte.indexOf(QLatin1Char('\n'), i);
            if (fin < 0)
                fin = texte.size();
            affiche += QStringLiteral(" […] (ligne coupée : %1 caractères de plus ne sont pas "
                                      "affichés)")
                           .arg(fin - i);
            // The loop's ++i then lands on the LF, which is output and counted as usual; with no
            // LF left, the loop ends.
            i = fin - 1;
            ++longueurLigne;
            continue;
        }
        ++longueurLigne;
        if (c == QLatin1Char('\n')) {
            longueurLigne = 0;
            ++lignes;
        }
        // The CR is consumed with its LF, or it would come out as a symbol at the start of the
        // next line.
        if (c == QLatin1Char('\n') && i + 1 < texte.size() && texte[i + 1] == QLatin1Char('\r')) {
            affiche += QLatin1Char('\n');
            ++i;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            affiche += c;
        } else if (c.unicode() < 0x20) {
            // Unicode keeps pictures of the controls at U+2400 in the same order: ESC, 0x1B, shows
            // as U+241B. DEL, 0x7F, has its own at U+2421.
            affiche += QChar(0x2400 + c.unicode());
        } else if (c.unicode() == 0x7F) {
            affiche += QChar(0x2421);
        } else {
            affiche += c;
        }
    }
    return affiche;
}

namespace {

// Where to cut bytes read up to the cap: after the last line end, or else before a
// character that may have been cut in two.
qsizetype finDeCoupe(const QByteArray& octets)
{
    const qsizetype ligne = std::max(octets.lastIndexOf('\r'), octets.lastIndexOf('\n'));
    if (ligne >= 0)
        return ligne + 1;
    qsizetype fin = octets.size();
    for (int i = 0; i < 3 && fin > 0 && static_cast<unsigned char>(octets[fin - 1]) >= 0x80; ++i)
        --fin;
    return fin;
}

} // namespace

// Opens first and checks the open descriptor, so that the file examined is the one read, even if
// the path changes meanwhile.
std::optional<QString> lireFichierAide(const QString& chemin)
{
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer; it is then refused.
    const Descripteur fd(::open(QFile::encodeName(chemin).constData(),
                                O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd.ouvert() || ::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // One more byte than the cap tells whether there is more.
    QByteArray contenu(qsizetype(std::min<qint64>(info.st_size, kTailleMaxAide) + 1),
                       Qt::Uninitialized);
    qsizetype lu = 0;
    while (lu < contenu.size()) {
        const ssize_t n = ::read(fd.fd(), contenu.data() + lu, size_t(contenu.size() - lu));
        if (n > 0) {
            lu += n;
            // A full buffer below the cap means the file is longer than fstat() said, so the
            // buffer doubles, up to the cap plus one byte. A reported size of 0 starts with 1
            // byte, then 2, 4 and so on.
            if (lu == contenu.size() && lu <= kTailleMaxAide)
                contenu.resize(std::min<qint64>(kTailleMaxAide + 1, lu * 2)); // it grew
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // An interrupted read is tried again; another error drops even what was already read.
            return std::nullopt;
        }
    }
    // A file of exactly kTailleMaxAide bytes is not cut; the extra byte is never decoded.
    const bool coupe = lu > kTailleMaxAide;
    contenu.truncate(coupe ? finDeCoupe(contenu.first(kTailleMaxAide)) : lu);
    QString texte = texteAide(contenu);
    contenu = QByteArray(); // read once, decoded once: the bytes go before the text grows
    if (coupe)
        texte += QStringLiteral("[…] Le fichier d'aide dépasse %1 Mio : la suite n'est pas "
                                "affichée.\n\r")
                     .arg(kTailleMaxAide / (1024 * 1024));
    return texte;
}

} // namespace volet
