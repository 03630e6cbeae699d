// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "Outils.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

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
