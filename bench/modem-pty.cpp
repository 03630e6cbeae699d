// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// Preloaded into the serial terminals the benchmark compares with, so that they keep a
// pseudo-terminal as they would a serial port. A pseudo-terminal has no modem lines, so
// their ioctls fail: this answers them as a cable with DSR, CTS and CD up would. It has no
// device in udev's tree either, and a terminal that looks its port up there drops it: this
// answers with the controlling terminal's device, which is always there. Every other call
// is left alone.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/ioctl.h>

// libgudev's lookup, declared with opaque pointers: only the pointer is passed on.
extern "C" void* g_udev_client_query_by_device_file(void* client, const char* fichier)
{
    using Requete = void* (*)(void*, const char*);
    static const auto vraie =
        reinterpret_cast<Requete>(::dlsym(RTLD_NEXT, "g_udev_client_query_by_device_file"));
    if (!vraie)
        return nullptr;
    void* peripherique = vraie(client, fichier);
    if (!peripherique && fichier && std::strncmp(fichier, "/dev/pts/", 9) == 0)
        peripherique = vraie(client, "/dev/tty");
    return peripherique;
}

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
