// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Disposition.h"
#include "controls/Groupe.h"

#include <QTimer>

#include <chrono>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QWidget;

namespace volet {

class Affichage;
class Cadre;
class Image;

inline constexpr std::chrono::milliseconds kPeriodeTimer{50};

// The controls of Feuille1 and how they look, made from the layout table: the part of the
// window that a form designer would generate. Each control group is typed (a `Cadre*` is a
// `Cadre*` to the compiler), and each control is made once from its record in the table, which
// is kept with it: placing at a new scale and the focus order go through that record. Nothing
// here reacts to anything; Feuille1 wires these controls to its handlers.
class InterfaceFeuille1 {
public:
    Groupe<Cadre, 2> Volet;
    Groupe<Cadre, 2> Frame1;
    Groupe<Image, 3> Picture1;
    Groupe<QPushButton, 7> UpDown;
    Groupe<Cadre, 2> RS232;
    Groupe<Affichage, 2> V24;
    QPushButton* Command1 = nullptr;
    QTimer Timer1;

    QMenu* FF = nullptr;
    QAction* zz = nullptr;
    QAction* QQ = nullptr;
    QMenu* AA = nullptr;
    Groupe<QAction, 2> Aide;

    // Beside the status line: shown only when the journal fails.
    QLabel* etatJournal = nullptr;

    // Makes the window's controls in a new client area, in the table's order (later ones in
    // front), its menus, its icon, its focus order and the journal's place in the status bar,
    // after what the bar already holds; then gives the window its size.
    void construire(QMainWindow* fenetre);
    // Places every control at its screen's scale again; a frame keeps the height it was given,
    // which may not be the layout's.
    void appliquerEchelle() const;
    // Sends the photos and the hidden frames behind the panels again.
    void renvoyerAuFond() const;
    // The first control of the focus order that `fenetre` shows, if any.
    QWidget* premierDansOrdreTabulation(const QWidget* fenetre) const;

private:
    // Each control with the record it was made from, and what its kind asks when it is
    // placed again: a frame places itself, a picture box may take its picture's size.
    struct Pose {
        const FicheControle* fiche;
        QWidget* controle;
        Cadre* cadre = nullptr;
        Image* imageAjustee = nullptr;
    };

    Pose creer(const FicheControle& fiche, QWidget* client);
    QWidget* poseDe(Nom nom, int index) const;

    // In the table's order.
    std::vector<Pose> m_poses;
    std::vector<QWidget*> m_ordreTabulation;
};

} // namespace volet
