// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ErreursSysteme.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace volet {

// Words system failures and file kinds as French fragments, without capital or full stop, for a
// caller to place in a sentence. Both functions depend on their argument alone: an error number,
// or a mode as stat fills it in.
QString texteErreurSysteme(int erreur)
{
    switch (erreur) {
    case EACCES:
    case EPERM: return QStringLiteral("accès refusé");
    case ENOENT: return QStringLiteral("son dossier n'existe pas"); // of a file being made
    case ENOTDIR: return QStringLiteral("un élément de son chemin n'est pas un dossier");
    case ENOSPC: return QStringLiteral("le disque est plein");
    case EROFS: return QStringLiteral("le système de fichiers est en lecture seule");
    case EFBIG:
        return QStringLiteral("le fichier a atteint la plus grande taille permise (par le "
                              "système de fichiers, ou par la limite du processus, ulimit -f)");
    case EIO: return QStringLiteral("erreur d'entrée-sortie");
    case ELOOP: return QStringLiteral("trop de liens symboliques");
    case ENAMETOOLONG: return QStringLiteral("le chemin est trop long");
    default:
        // strerror answers in the locale's encoding, hence fromLocal8Bit rather than a UTF-8
        // conversion.
        return QStringLiteral("détail du système : %1")
            .arg(QString::fromLocal8Bit(std::strerror(erreur)));
    }
}

QString sorteDeFichier(unsigned mode)
{
    // True only for a mode read without following links, as lstat does; stat would describe the
    // link's target.
    if (S_ISLNK(mode))
        return QStringLiteral("un lien symbolique");
    if (S_ISFIFO(mode))
        return QStringLiteral("un tube nommé");
    if (S_ISDIR(mode))
        return QStringLiteral("un dossier");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un périphérique");
    if (S_ISSOCK(mode))
        return QStringLiteral("une socket");
    // Whatever matched no test above ends here, a regular file included, so callers rule that out
    // first.
    return QStringLiteral("un fichier spécial");
}

} // namespace volet
