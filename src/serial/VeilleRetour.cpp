// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "VeilleRetour.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace volet {

VeilleRetour::VeilleRetour(QObject* parent)
    : QObject(parent)
{
    m_prochainEssai.setSingleShot(true);
    connect(&m_prochainEssai, &QTimer::timeout, this, &VeilleRetour::surEcheance);
    connect(&m_dossiers, &QFileSystemWatcher::directoryChanged, this, &VeilleRetour::surChangement);
}

void VeilleRetour::armer(const QString& chemin, const QString& autre)
{
    m_chemins = {chemin};
    if (!autre.isEmpty())
        m_chemins.append(autre);
    m_arme = true;
    m_pause = kPremierePause;
    surveiller();
    m_prochainEssai.start(kDelaiApresChangement); // it may be back already, or never have left
}

void VeilleRetour::arreter()
{
    m_arme = false;
    m_prochainEssai.stop();
    oublierDossiers();
}

// The folder that holds each name, or, while that folder is gone too, the nearest one above
// it that exists.
void VeilleRetour::surveiller()
{
    oublierDossiers();
    for (const QString& chemin : std::as_const(m_chemins)) {
        QDir dossier = QFileInfo(chemin).absoluteDir();
        while (!dossier.exists() && !dossier.isRoot())
            dossier.setPath(QFileInfo(dossier.path()).absolutePath());
        if (!m_dossiers.directories().contains(dossier.path()))
            m_dossiers.addPath(dossier.path());
    }
}

// A busy folder (/dev while devices come and go) changes many times a second: the watch
// is dropped until the try, which sets it again, so that a burst costs one wake-up and one
// try.
void VeilleRetour::surChangement()
{
    if (!m_arme)
        return;
    oublierDossiers();
    if (!m_prochainEssai.isActive() ||
        m_prochainEssai.remainingTimeAsDuration() > kDelaiApresChangement)
        m_prochainEssai.start(kDelaiApresChangement);
}

void VeilleRetour::surEcheance()
{
    if (!m_arme)
        return;
    surveiller();
    m_prochainEssai.start(m_pause);
    m_pause = std::min(m_pause * 2, kPauseMax);
    Q_EMIT essayer();
}

void VeilleRetour::oublierDossiers()
{
    if (!m_dossiers.directories().isEmpty())
        m_dossiers.removePaths(m_dossiers.directories());
}

} // namespace volet
