// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// A pseudo-terminal pair: the program opens the slave as its serial port, the test
// plays the far end of the cable on the master.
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
