// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <vector>

namespace volet {

// A process that has a terminal as its controlling terminal: the device's numbers, the
// process, its session.
struct Controlant {
    dev_t terminal = 0;
    pid_t pid = 0;
    pid_t session = 0;
};

// Every process of /proc that has a controlling terminal, surveyed when a device is checked.
// It reads one stat file a process, a few milliseconds for a few hundred processes.
std::vector<Controlant> controlants();

} // namespace volet
