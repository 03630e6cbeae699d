// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "FichierReglages.h"

#include "common/Descripteur.h"
#include "common/ErreursSysteme.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

namespace {

// The value of a line `cle`=… of the settings, unquoted; nothing when the line is another's.
std::optional<QByteArray> valeur(const QByteArray& ligne, const char* cle)
{
    const QByteArray nom(cle);
    // What follows the name must start with '=' once blanks are dropped: "COM1 = x" matches, but
    // "COM10=x" leaves "0=x" and is another key's line.
    if (!ligne.startsWith(nom) || !ligne.mid(nom.size()).trimmed().startsWith('='))
        return std::nullopt;
    // Cut at the first '=', so a value may itself contain one.
    QByteArray v = ligne.mid(ligne.indexOf('=') + 1).trimmed();
    // The size test keeps a lone quote from counting as both ends of a pair.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

Reglages lireReglages(const QString& chemin)
{
    Reglages lus;
    // O_NOCTTY keeps a terminal given as the path from becoming the program's controlling one.
    Descripteur fd(::open(QFile::encodeName(chemin).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ouvert()) {
        // No file at all is the ordinary case: `refus` stays empty and so do the values.
        if (errno != ENOENT && errno != ENOTDIR)
            lus.refus = QStringLiteral("ne peut pas être lu (%1)").arg(texteErreurSysteme(errno));
        return lus;
    }
    struct stat info {};
    QByteArray contenu(kTailleMaxReglages, Qt::Uninitialized);
    ssize_t n = -1;
    // n stays -1 unless the read takes place. The size is strictly under the buffer's, so the file
    // as measured fits in a single read.
    if (::fstat(fd.fd(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kTailleMaxReglages)
        n = ::read(fd.fd(), contenu.data(), size_t(contenu.size()));
    // Kept before the close, which may change errno.
    const int erreur = errno;
    fd.fermer();
    if (!S_ISREG(info.st_mode)) {
        lus.refus =
            QStringLiteral("est %1, pas un fichier ordinaire").arg(sorteDeFichier(info.st_mode));
    } else if (info.st_size >= kTailleMaxReglages) {
        lus.refus =
            QStringLiteral("fait %1 octets, bien plus qu'un fichier de réglages (64 Kio au plus)")
                .arg(info.st_size);
    } else if (n < 0) {
        lus.refus = QStringLiteral("ne peut pas être lu (%1)").arg(texteErreurSysteme(erreur));
    }
    if (!lus.refus.isEmpty())
        return lus;
    // The buffer was allocated uninitialised: past the n bytes read it holds garbage, which must
    // go before the lines are split.
    contenu.truncate(n);
    // As an editor may save it: a byte-order mark first, lines ended by CR LF (trimmed).
    if (contenu.startsWith("\xEF\xBB\xBF"))
        contenu.remove(0, 3);
    // True from the start, so that keys before any group header count as well.
    bool general = true;
    for (QByteArray ligne : contenu.split('\n')) {
        ligne = ligne.trimmed();
        if (ligne.startsWith('[')) {
            // Compared exactly, case included; any other header turns the keys off until [General]
            // comes again.
            general = ligne == "[General]";
            continue;
        }
        if (!general)
            continue;
        // A key given twice keeps its last value, since each match overwrites the one before.
        if (auto v = valeur(ligne, "COM1"))
            lus.com1 = *v;
        else if (auto j = valeur(ligne, "JOURNAL"))
            lus.journal = *j;
    }
    return lus;
}

QString cheminDesReglages()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/volet/volet.conf");
}

QString journalDemande(const QByteArray& variable, const QByteArray& duFichier,
                       const QString& dossierPersonnel)
{
    // The variable wins over the file and is returned as given: a relative path in it is not
    // joined to `dossierPersonnel`.
    if (!variable.isEmpty())
        return QFile::decodeName(variable);
    if (duFichier.isEmpty())
        return {};
    const QString chemin = QFile::decodeName(duFichier);
    // With /home/u as the folder, "volet.log" gives /home/u/volet.log.
    return QDir::isAbsolutePath(chemin) ? chemin : QDir(dossierPersonnel).filePath(chemin);
}

} // namespace volet
