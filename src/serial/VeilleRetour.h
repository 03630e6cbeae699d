// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace volet {

// Watches for a device to come back under its name, and says when to try again: soon after
// it is armed, soon after each change in the folder that holds the name (the changes of one
// burst make one try), and otherwise after a pause that starts at the first and doubles up
// to the last, for what no change in the folder announces (a holder that lets go, rights
// set late). It tries for as long as it is armed.
class VeilleRetour final : public QObject {
    Q_OBJECT
public:
    explicit VeilleRetour(QObject* parent = nullptr);

    static constexpr std::chrono::milliseconds kDelaiApresChangement{100};
    static constexpr std::chrono::milliseconds kPremierePause{1000};
    static constexpr std::chrono::milliseconds kPauseMax{5000};

    // Watches for `chemin`, and for `autre` when given, from now on.
    void armer(const QString& chemin, const QString& autre = QString());
    void arreter();

Q_SIGNALS:
    // Time to try to open the device again; stop the watch once it is open.
    void essayer();

private:
    void surveiller();
    void surChangement();
    void surEcheance();
    void oublierDossiers();

    QStringList m_chemins;
    bool m_arme = false;
    std::chrono::milliseconds m_pause = kPremierePause;
    QFileSystemWatcher m_dossiers;
    QTimer m_prochainEssai;
};

} // namespace volet
