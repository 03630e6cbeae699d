// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VidageEmission.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

#include <sys/ioctl.h>
#include <termios.h>

namespace volet {

namespace {

// The time the line needs for this many bytes, each with its start and stop bits.
qint64 dureeLigneMs(qint64 octets, int vitesse)
{
    return octets * 10 * 1000 / std::max(1, vitesse);
}

} // namespace

qint64 octetsEnAttenteDEmission(const LigneSerie& ligne)
{
    if (!ligne.ouverte())
        return 0;
    int enFile = 0;
    if (::ioctl(ligne.descripteur(), TIOCOUTQ, &enFile) != 0)
        enFile = 0;
    return ligne.enAttente() + enFile;
}

qint64 viderAvantFermeture(LigneSerie& ligne, int vitesse, bool uart,
                           std::chrono::milliseconds delaiMax)
{
    // The UART's last bytes show in no count: the wait lasts at least the time the line
    // needs for what was pending. All of it within one deadline, so that a line that does
    // not take data cannot hold the way out.
    const int fd = ligne.descripteur();
    const qint64 enAttente = octetsEnAttenteDEmission(ligne);
    const QDeadlineTimer limite(delaiMax);
    const QDeadlineTimer tempsLigne(
        std::min<qint64>(dureeLigneMs(enAttente, vitesse), delaiMax.count()));
    const bool toutDonne = ligne.envoyer(limite);
    int enFile = 0;
    while (toutDonne && ::ioctl(fd, TIOCOUTQ, &enFile) == 0 && enFile > 0 && !limite.hasExpired())
        QThread::msleep(5);
    const qint64 reste = octetsEnAttenteDEmission(ligne);
    if (reste > 0) {
        // (What a pseudo-terminal took is at the far end already, and stays there.)
        if (uart)
            ::tcflush(fd, TCOFLUSH);
        return reste;
    }
    if (!uart)
        return 0;
    unsigned int lsr = 0;
    if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0) {
        while (!(lsr & TIOCSER_TEMT) && !limite.hasExpired() &&
               ::ioctl(fd, TIOCSERGETLSR, &lsr) == 0)
            QThread::msleep(5);
    } else if (!tempsLigne.hasExpired()) {
        QThread::msleep(std::max<qint64>(0, tempsLigne.remainingTime()));
    }
    return 0;
}

} // namespace volet
