// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Clic.h"

#include <QMouseEvent>
#include <QWidget>

namespace volet {

// Turns a left release inside the watched widget into clique, by an event filter that swallows the
// presses, double-clicks and releases before the widget handles them.
Clic::Clic(QWidget* cible)
    : QObject(cible)
{
    cible->installEventFilter(this);
}

bool Clic::eventFilter(QObject* objet, QEvent* evenement)
{
    switch (evenement->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return true;
    case QEvent::MouseButtonRelease: {
        const auto* cible = static_cast<QWidget*>(objet);
        const auto* souris = static_cast<QMouseEvent*>(evenement);
        // Another button, or a release dragged outside, is swallowed without a signal.
        if (souris->button() == Qt::LeftButton &&
            cible->rect().contains(souris->position().toPoint()))
            Q_EMIT clique();
        return true;
    }
    default: return false;
    }
}

} // namespace volet
