// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/EchecPort.h"

#include <QByteArray>
#include <QList>

namespace volet {

// The program's own locks on a line, made before the device is opened and removed when it
// is given back. Each is made in kDossierVerrous, atomically (it is there only if nobody's
// was), in the format of Debian's terminals: the PID in ten characters and a newline. One
// for each name another program may know the line by: the name given, each link on the
// way, the device (nomsEnChemin, nomVerrou), and udev's names for it. Only the lock file's own
// judgement of another's lock decides (lireVerrou): a live one refuses the line.
class VerrousPoses {
public:
    VerrousPoses() = default;
    VerrousPoses(VerrousPoses&& autres) noexcept;
    VerrousPoses& operator=(VerrousPoses&&) = delete;
    VerrousPoses(const VerrousPoses&) = delete;
    VerrousPoses& operator=(const VerrousPoses&) = delete;
    ~VerrousPoses() { lever(); }

    // Makes every lock of the line named `chemin`, and of udev's names for its device in
    // `nomsStables` (by-id, by-path); on a failure, none is left, and why is returned (Occupe
    // with the holder, the refusal of what stands at a lock's place, or VerrouImpossible
    // when the folder does not take it).
    ResultatPort poser(const QByteArray& chemin, const QByteArray& nomsStables);
    // What poser() would meet, read and judged without making or removing any lock.
    [[nodiscard]] static ResultatPort lire(const QByteArray& chemin, const QByteArray& nomsStables);
    // Removes the locks made, each only if it is still the very file this process made
    // (another program may have taken a lock's place since, by whatever way).
    void lever();

private:
    static QList<QByteArray> nomsDeLaLigne(const QByteArray& chemin, const QByteArray& nomsStables);
    ResultatPort poserUn(const QByteArray& fichier);
    QList<QByteArray> m_chemins;
    QList<int> m_descripteurs; // each lock kept open, so that it is known for the same file
};

} // namespace volet
