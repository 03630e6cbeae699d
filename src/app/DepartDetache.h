// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/Descripteur.h"

#include <QString>

#include <chrono>

namespace volet {

// How a command word with no program running ends: the code it returns, and what it says
// (on standard output for 0, on standard error otherwise).
struct IssueCommande {
    int code = 0;
    QString message;
};

// The whole wait of a command word for the program it started, the line's opening (and its
// wait for an adapter just plugged in) included.
inline constexpr std::chrono::milliseconds kDelaiDepart{5000};

// Starts this same program (`executable`, as the system resolved it), with these arguments, as a
// detached child of the caller's environment and folder: its own session, standard input and
// outputs on /dev/null, so that a script that reads this one's outputs is not held by the window.
// The child tells over a pipe how its command ended; this waits for that, kDelaiDepart at most.
IssueCommande lancerDetache(const QString& executable, char** argv);

// The child's side: the pipe its parent gave it, if any. Read once, at start-up, and taken
// out of the environment so that nothing the program starts inherits it.
class TubeDepart {
public:
    TubeDepart();
    ~TubeDepart();
    TubeDepart(const TubeDepart&) = delete;
    TubeDepart& operator=(const TubeDepart&) = delete;

    // Whether this program was started for a command word, and waits to say how it went.
    bool donne() const { return m_fd.ouvert(); }
    // Says how the command ended, once; the parent then ends with it.
    void dire(const IssueCommande& issue);

private:
    Descripteur m_fd;
};

} // namespace volet
