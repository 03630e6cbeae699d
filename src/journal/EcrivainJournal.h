// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Descripteur.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace volet {

// A file written by a thread of its own. A write to a regular file may stall (a slow USB
// stick, a network share), and O_NONBLOCK does nothing for regular files: so the window's
// thread only appends to a bounded buffer in memory, under a lock that the writer holds
// only to take the buffer, and the writer writes each piece as soon as it comes.
// The file never holds a torn line, and never passes `tailleMax` bytes, counted on the
// file itself (another program may write to it too): each piece is written under flock(),
// after a look at the file's size; a piece that would pass the limit is not written, but
// the last line that says so. After a failed write (a full disk, the process's file-size
// limit), what that write left of a line is cut off, never anything written before it, and
// the file is given the last line that says why, if it takes it. A piece that would follow
// a line left without its end starts on a line of its own.
class EcrivainJournal {
public:
    // What waits in memory at most, by default; beyond it, a piece is refused (Plein).
    static constexpr qsizetype kTamponMax = 4 * 1024 * 1024;
    // The longest the close waits for what is still in memory to be written.
    static constexpr std::chrono::milliseconds kDelaiFin{1000};

    // What became of lines handed over: taken, refused by a full buffer, or the writer stopped.
    enum class Remise { Pris, Plein, Arrete };

    // Takes the descriptor, open for appending. `surEchec` runs on the writer's thread,
    // once, with errno (ENOENT when the file was removed under it); writing stops there.
    // `derniereLigne(erreur)`, on the writer's thread too: the last line of a file stopped
    // by this failure, or (0) by its size limit; none (or `tailleMax` 0): no limit.
    EcrivainJournal(Descripteur descripteur, std::function<void(int erreur)> surEchec,
                    qsizetype tamponMax = kTamponMax, qint64 tailleMax = 0,
                    std::function<QByteArray(int erreur)> derniereLigne = {});
    // Closes, as fermer() does.
    ~EcrivainJournal();
    EcrivainJournal(const EcrivainJournal&) = delete;
    EcrivainJournal& operator=(const EcrivainJournal&) = delete;

    // `horsLimite`: taken even when the buffer is full (the journal's last line).
    Remise ecrire(const QByteArray& octets, bool horsLimite = false);

    // Writes what waits, within kDelaiFin; past it, the writer is left to finish the piece
    // it is writing alone, the rest is dropped, and `surEchec` is no longer called.
    // Returns the lines not written by then (the piece being written counted with them).
    // Once only; a second call returns 0.
    qint64 fermer();

private:
    struct Partage;
    static void boucle(std::shared_ptr<Partage> partage);

    std::shared_ptr<Partage> m_partage;
    std::thread m_fil;
};

} // namespace volet
