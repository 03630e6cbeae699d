// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Resultat.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace volet {

class EcrivainJournal;

// Why a frame did not go out.
enum class Refus { PortFerme, LigneBloquee };

// The journal of the line, in a file the user names: one line per event, each starting
// with the local date and time to the millisecond, handed at once to a writer of its own so
// that `tail -f` shows it live and the window's thread never waits for the disk.
//   2026-12-24 09:15:02.347 COM1 : ouvert — /dev/ttyUSB0, 300 Bd 8N1
//   2026-12-24 09:15:03.120 → 0D 4F 31 0A  volet 1 : ouverture
//   2026-12-24 09:15:03.262 ← 0D 4F 31 0A
// Bytes read together are one entry, cut into lines of kOctetsParLigne under the same time
// stamp; a text is cut at its spaces to kLargeurTexte. The file stops at its size limit, on
// a line that says so. Closed (without a file), every call does nothing.
class Journal : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTailleMax = 64 * 1024 * 1024;
    static constexpr qsizetype kOctetsParLigne = 16;
    static constexpr qsizetype kLargeurTexte = 80;

    explicit Journal(QObject* parent = nullptr);
    ~Journal() override;

    // Opens `chemin` for appending, created 0600 when absent, and only if it is a regular
    // file: a directory, a FIFO or a device is refused without waiting on it. The file
    // stops growing at `tailleMax` bytes. Returns the French message that says why the
    // journal is not kept, if it is not.
    Resultat<void> ouvrir(const QString& chemin, qint64 tailleMax = kTailleMax);

    // A state of the line (opened, lost, reopened), worded by its owner.
    void evenement(const QString& texte);
    void fermeture(const QString& port, qint64 nonEnvoyes);
    void envoi(const QByteArray& trame, const QString& sens);
    void refus(const QByteArray& trame, const QString& sens, Refus pourquoi);
    void reception(const QByteArray& octets);
    // Ends the journal, within the writer's bounded wait: the lines lost because the file
    // did not follow are said in its last line when it takes it in time; otherwise, the
    // French message that says how many did not make it, for standard error.
    Resultat<void> fermer();

Q_SIGNALS:
    // A write failed: the journal has stopped. Emitted once, on the journal's thread.
    void echec(const QString& message);

private:
    // Still written: open, not stopped. Checked before anything is formatted, so that a
    // stopped journal costs nothing under a flood.
    bool tenu() const { return m_ecrivain && !m_arrete; }
    void ajouter(const QByteArray& date, QByteArray lignes);
    void surEchec(int erreur);

    std::unique_ptr<EcrivainJournal> m_ecrivain;
    QString m_chemin;
    qint64 m_lignesPerdues = 0;
    bool m_arrete = false;
};

// "le journal « ligne.txt » se ferme sans ses 12 dernières lignes : …".
QString texteNonEcrites(const QString& chemin, qint64 lignes);

// "2026-12-24 09:15:02.347", local time.
QByteArray horodatage();
// The lines of one entry of bytes: `marque`, then at most kOctetsParLigne bytes in hex,
// each line under `date`; `suite` closes the last one.
QByteArray lignesOctets(const QByteArray& date, const char* marque, const QByteArray& octets,
                        const QString& suite = {});
// The lines of a text, cut at its spaces (inside a word when it has none) to kLargeurTexte,
// each under `date`; a control character becomes a space, so that one entry never forges
// another.
QByteArray lignesTexte(const QByteArray& date, const QString& texte);

} // namespace volet
