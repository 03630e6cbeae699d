// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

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
class EcrivainJournal {
public:
    // What waits in memory at most, by default; beyond it, a piece is refused (Plein).
    static constexpr qsizetype kTamponMax = 4 * 1024 * 1024;
    // The longest the destruction waits for what is still in memory to be written.
    static constexpr std::chrono::milliseconds kDelaiFin{1000};

    enum class Resultat { Pris, Plein, Arrete };

    // Takes the descriptor, open for appending. `surEchec` runs on the writer's thread,
    // once, with errno (ENOENT when the file was removed under it); writing stops there.
    EcrivainJournal(int descripteur, std::function<void(int erreur)> surEchec,
                    qsizetype tamponMax = kTamponMax);
    // Writes what waits, within kDelaiFin; past it, the writer is left to finish alone and
    // `surEchec` is no longer called.
    ~EcrivainJournal();
    EcrivainJournal(const EcrivainJournal&) = delete;
    EcrivainJournal& operator=(const EcrivainJournal&) = delete;

    // `horsLimite`: taken even when the buffer is full (the journal's last line).
    Resultat ecrire(const QByteArray& octets, bool horsLimite = false);

private:
    struct Partage;
    static void boucle(std::shared_ptr<Partage> partage);

    std::shared_ptr<Partage> m_partage;
    std::thread m_fil;
};

} // namespace volet
