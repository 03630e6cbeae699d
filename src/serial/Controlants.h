// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

namespace volet {

// What the processes of /proc say of a device, in one walk, made before it is taken: the
// session whose controlling terminal it is (a process's stat names its controlling terminal,
// and its descriptors show that it is this very device and not one of the same numbers
// elsewhere), and a process other than this one that has it open, whatever it locked. A
// process that holds the master side of this pseudo-terminal (its fdinfo's tty-index) is
// its maker (socat, a test's own pair), not a holder. Descriptors that are not ours to see
// prove nothing.
struct Controlants {
    pid_t session = 0;
    pid_t detenteur = 0;
};

// `chemin`: the device itself, `peripherique` what stat() says of it.
Controlants releverControlants(const QByteArray& chemin, const struct stat& peripherique);

} // namespace volet
