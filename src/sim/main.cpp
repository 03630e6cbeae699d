// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// volet-sim plays the shutter controller at the far end of the cable: it makes a
// pseudo-terminal, says which end volet should open, prints each frame it receives and
// sends every byte back as it comes, as a loopback plug would.
#include "commun/SignauxArret.h"
#include "sim/DecodeurTrames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kDelaiTrameMs = 500; // a frame at 300 baud takes 133 ms

void afficher(const QStringList& lignes)
{
    for (const QString& l : lignes)
        std::printf("%s\n", l.toLocal8Bit().constData());
    std::fflush(stdout);
}

int erreur(const QString& texte)
{
    std::fprintf(stderr, "volet-sim : %s\n", texte.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() > 1 ||
        (arguments.size() == 1 && arguments[0].startsWith(QLatin1Char('-'))))
        return erreur(QStringLiteral("usage : volet-sim [LIEN]\n"
                                     "  LIEN : chemin d'un lien symbolique vers le port à ouvrir"));
    const QString lien = arguments.value(0);

    int maitre = -1;
    int esclave = -1;
    char nom[256] = {};
    if (::openpty(&maitre, &esclave, nom, nullptr, nullptr) != 0)
        return erreur(
            QStringLiteral("openpty : %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The line as the controller has it: 300 baud, 8N1, raw. The slave end stays open here
    // too, so that volet closing it does not hang the line up between two runs.
    termios t{};
    ::tcgetattr(esclave, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B300);
    t.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    ::tcsetattr(esclave, TCSANOW, &t);
    ::fcntl(maitre, F_SETFL, ::fcntl(maitre, F_GETFL) | O_NONBLOCK);
    const QString chemin = QString::fromLocal8Bit(nom);

    if (!lien.isEmpty()) {
        const QFileInfo info(lien);
        if (info.exists() && !info.isSymLink())
            return erreur(
                QStringLiteral("%1 existe et n'est pas un lien : rien n'est remplacé").arg(lien));
        QFile::remove(lien);
        if (!QFile::link(chemin, lien))
            return erreur(QStringLiteral("impossible de créer le lien %1").arg(lien));
    }
    std::printf("%s\n", chemin.toLocal8Bit().constData());
    std::fflush(stdout);

    volet::DecodeurTrames decodeur;
    QTimer finDeTrame;
    finDeTrame.setSingleShot(true);
    finDeTrame.setInterval(kDelaiTrameMs);
    QObject::connect(&finDeTrame, &QTimer::timeout, [&] { afficher(decodeur.vider()); });

    QSocketNotifier lecture(maitre, QSocketNotifier::Read);
    QObject::connect(&lecture, &QSocketNotifier::activated, [&] {
        char tampon[4096];
        const ssize_t n = ::read(maitre, tampon, sizeof tampon);
        if (n <= 0)
            return;
        // The echo first: it is what volet waits for.
        for (ssize_t fait = 0; fait < n;) {
            const ssize_t e = ::write(maitre, tampon + fait, size_t(n - fait));
            if (e > 0)
                fait += e;
            else if (errno != EINTR && errno != EAGAIN)
                break;
        }
        afficher(decodeur.recevoir(QByteArray(tampon, n)));
        if (decodeur.enAttente())
            finDeTrame.start();
    });

    volet::SignauxArret signaux;
    QObject::connect(&signaux, &volet::SignauxArret::arretDemande, &application,
                     [] { QCoreApplication::quit(); });
    const int code = application.exec();
    afficher(decodeur.vider());
    if (!lien.isEmpty() && QFileInfo(lien).isSymLink())
        QFile::remove(lien);
    ::close(maitre);
    ::close(esclave);
    return code;
}
