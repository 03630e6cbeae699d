// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "Outils.h"
#include "app/Feuille1.h"
#include "controls/Affichage.h"
#include "controls/Cadre.h"
#include "controls/Image.h"
#include "controls/LigneEtat.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

// Loads the window as the program does; a load that fails ends the test run.
inline void charger(volet::Feuille1& feuille)
{
    if (const auto charge = feuille.Form_Load(); !charge)
        qFatal("Form_Load: %s", qPrintable(charge.erreur()));
}

// Shows a window and gives it the focus, as the first time it comes up.
inline bool activer(QWidget& fenetre)
{
    fenetre.show();
    fenetre.activateWindow();
    return QTest::qWaitForWindowActive(&fenetre);
}

// The message boxes on screen now.
inline QList<QMessageBox*> boitesOuvertes()
{
    QList<QMessageBox*> boites;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            boites << b;
    return boites;
}
