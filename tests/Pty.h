// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include <termios.h>

// Whether a lock already stands for the device in the system's lock folders, whoever left
// it: on a shared machine, another program's, perhaps another account's that this one
// cannot remove.
bool verrouPose(const QString& peripherique);

// The pseudo-terminals that already carry a lock, put aside: this object opens pairs until
// one carries none, closes that one again, and holds the others open while it lives, so
// that the next pair the kernel hands out (the lowest free number) is that free one.
class PtysDeCote {
public:
    PtysDeCote();
    ~PtysDeCote();
    PtysDeCote(const PtysDeCote&) = delete;
    PtysDeCote& operator=(const PtysDeCote&) = delete;

private:
    std::vector<int> m_maitres;
};

// A pseudo-terminal pair: the program opens the slave as its serial port, the test
// plays the far end of the cable on the master. Never one that carries a lock already.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const QString& chemin() const { return m_chemin; }
    int maitre() const { return m_maitre; }
    // The test's own descriptor of the slave, opened with the pair. Once the program holds
    // the line, a new open of it is refused (to all but root): a test that must act on the
    // line's own side uses this one, and means the same for root and for a user.
    int esclave() const { return m_esclave; }

    void ecrire(const QByteArray& octets);
    // Reads until `attendus` bytes came or `delaiMs` passed without any.
    QByteArray lire(qsizetype attendus, int delaiMs = 2000);
    // The line's settings as the terminal holds them.
    termios reglages() const;
    // The far end goes away, as a pulled cable.
    void fermerMaitre();

private:
    int m_maitre = -1;
    int m_esclave = -1;
    QString m_chemin;
};
