// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Preloaded into the serial terminals the benchmark compares with: a pseudo-terminal has no
// modem lines, so their ioctls fail and those programs drop the port. This answers them as
// a cable with DSR, CTS and CD up would, and leaves every other call alone.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <sys/ioctl.h>

extern "C" int ioctl(int fd, unsigned long requete, ...)
{
    va_list arguments;
    va_start(arguments, requete);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, void*);
    static const auto vrai = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    const int resultat = vrai(fd, requete, argument);
    const bool modem =
        requete == TIOCMGET || requete == TIOCMSET || requete == TIOCMBIS || requete == TIOCMBIC;
    if (resultat >= 0 || !modem || (errno != ENOTTY && errno != EINVAL))
        return resultat;
    if (requete == TIOCMGET)
        *static_cast<int*>(argument) = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
    errno = 0;
    return 0;
}
