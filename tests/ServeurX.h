// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real X server (Xvfb) with a small window manager (openbox), for the tests that drive
// the real program as a person would, with xdotool; or, `gestionnaire` false, with none, as a
// kiosk runs, where no window is ever activated.
class ServeurX {
public:
    explicit ServeurX(bool gestionnaire = true);
    ~ServeurX();

    bool pret() const { return !m_affichage.isEmpty(); }
    qint64 pidServeur() const { return m_xvfb.processId(); }
    const QString& erreur() const { return m_erreur; }
    const QString& affichage() const { return m_affichage; }
    // The environment of a program shown on this server.
    QProcessEnvironment environnement() const;

    // xdotool with these arguments; its output, trimmed. Empty on failure.
    QString xdotool(const QStringList& arguments) const;
    // The window whose title is exactly `titre`, waited for up to `delaiMs`; 0 when none.
    qulonglong attendreFenetre(const QString& titre, int delaiMs = 10000) const;
    // Gives the window the focus, as a click on its title would, and waits until it has it.
    bool activer(qulonglong fenetre) const;
    // Keys typed on the keyboard, to the window that has the focus.
    void touches(const QStringList& touches) const;
    // The window's picture, via ImageMagick's import.
    bool capture(qulonglong fenetre, const QString& fichier) const;

private:
    // The runtime and cache folders of what runs on this server (openbox keeps a cache, Qt
    // makes a runtime folder in /tmp when it has none), removed with the server.
    QTemporaryDir m_dossier;
    QProcess m_xvfb;
    QProcess m_wm;
    QString m_affichage;
    QString m_erreur;
};
