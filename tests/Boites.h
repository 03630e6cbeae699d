// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QMessageBox>

// The message boxes on screen now.
inline QList<QMessageBox*> boitesOuvertes()
{
    QList<QMessageBox*> boites;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            boites << b;
    return boites;
}
