// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// volet-sim plays the shutter controller at the far end of the cable: it makes a
// pseudo-terminal, says which end volet should open, prints each frame it receives and
// sends every byte back as it comes, as a loopback plug would. SIGUSR1 pulls the cable
// out: the pseudo-terminal goes (volet sees a hang-up), and a moment later a new one comes
// at the same link, as an adapter plugged back in. With --port it plays the controller on a
// serial device that exists (an adapter at the far end of a null-modem cable), to check a
// real line.
#include "common/Descripteur.h"
#include "common/Resultat.h"
#include "common/SignauxArret.h"
#include "common/Version.h"
#include "sim/DecodeurTrames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kDelaiTrameMs = 500; // a frame at 300 baud takes 133 ms
constexpr int kDelaiRebranchementMs = 1000;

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

QString texteSysteme() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The controller's end of the line as it has it: 300 baud, 8N1, raw, no modem lines.
void reglerLigne(int fd)
{
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B300);
    t.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
}

// One pseudo-terminal, or a serial device given by name. `maitre` is the end read and
// written here. A pseudo-terminal's slave end stays open here too, so that volet closing
// it does not hang the line up between two runs.
struct Ligne {
    volet::Descripteur maitre;
    volet::Descripteur esclave;
    QString chemin;

    volet::Resultat<void> ouvrir()
    {
        char nom[256] = {};
        int m = -1;
        int e = -1;
        if (::openpty(&m, &e, nom, nullptr, nullptr) != 0)
            return volet::Echec{QStringLiteral("openpty : %1").arg(texteSysteme())};
        maitre = volet::Descripteur(m);
        esclave = volet::Descripteur(e);
        reglerLigne(esclave.fd());
        ::fcntl(maitre.fd(), F_SETFL, ::fcntl(maitre.fd(), F_GETFL) | O_NONBLOCK);
        chemin = QString::fromLocal8Bit(nom);
        return {};
    }
    // Opened without waiting for a carrier, held against a second program on it (volet on
    // the same adapter would talk to itself), then written in blocking mode: at 300 baud
    // the echo waits for the line rather than spin.
    volet::Resultat<void> ouvrir(const QString& peripherique)
    {
        const QByteArray nom = QFile::encodeName(peripherique);
        maitre =
            volet::Descripteur(::open(nom.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!maitre.ouvert())
            return volet::Echec{QStringLiteral("%1 : %2").arg(peripherique, texteSysteme())};
        if (!::isatty(maitre.fd())) {
            fermer();
            return volet::Echec{
                QStringLiteral("%1 : ce n'est pas un port série").arg(peripherique)};
        }
        if (::flock(maitre.fd(), LOCK_EX | LOCK_NB) != 0) {
            fermer();
            return volet::Echec{
                QStringLiteral("%1 : le port est déjà utilisé par un autre programme")
                    .arg(peripherique)};
        }
        reglerLigne(maitre.fd());
        ::tcflush(maitre.fd(), TCIOFLUSH);
        ::fcntl(maitre.fd(), F_SETFL, ::fcntl(maitre.fd(), F_GETFL) & ~O_NONBLOCK);
        chemin = peripherique;
        return {};
    }
    void fermer()
    {
        maitre.fermer();
        esclave.fermer();
    }
};

volet::Resultat<void> lier(const QString& lien, const QString& chemin)
{
    if (lien.isEmpty())
        return {};
    const QFileInfo info(lien);
    if (info.exists() && !info.isSymLink())
        return volet::Echec{
            QStringLiteral("%1 existe et n'est pas un lien : rien n'est remplacé").arg(lien)};
    QFile::remove(lien);
    if (!QFile::link(chemin, lien))
        return volet::Echec{QStringLiteral("impossible de créer le lien %1").arg(lien)};
    return {};
}

// Removes our link, never anything that took its place.
void delier(const QString& lien)
{
    if (!lien.isEmpty() && QFileInfo(lien).isSymLink())
        QFile::remove(lien);
}

} // namespace

int main(int argc, char** argv)
{
    volet::SignauxArret::installer({SIGUSR1});
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (const QString mot = volet::motDInformation(arguments); mot == QLatin1String("--help")) {
        std::printf("%s", QStringLiteral(
                              "Usage : volet-sim [LIEN]\n"
                              "        volet-sim --port PÉRIPHÉRIQUE\n"
                              "L'automate d'un volet roulant au bout d'un pseudo-terminal, à 300 "
                              "bauds 8N1.\n"
                              "La première ligne écrite est le chemin du port à ouvrir ; LIEN, "
                              "s'il est donné,\n"
                              "devient un lien symbolique vers lui. Ensuite, une ligne par trame "
                              "reçue.\n"
                              "SIGUSR1 débranche puis rebranche le câble ; SIGINT ou SIGTERM "
                              "l'arrête.\n"
                              "--port PÉRIPHÉRIQUE : l'automate sur ce port série-là (un "
                              "adaptateur relié à\n"
                              "celui de volet par un câble null-modem), pour essayer une vraie "
                              "ligne.\n")
                              .toLocal8Bit()
                              .constData());
        return 0;
    } else if (mot == QLatin1String("--version")) {
        std::printf("volet-sim %s\n", volet::kVersion);
        return 0;
    }
    const bool surPort = arguments.value(0) == QLatin1String("--port");
    if (surPort ? arguments.size() != 2 || arguments[1].isEmpty()
                : arguments.size() > 1 ||
                      (arguments.size() == 1 && arguments[0].startsWith(QLatin1Char('-'))))
        return erreur(
            QStringLiteral("usage : volet-sim [LIEN] ou volet-sim --port PÉRIPHÉRIQUE\n"
                           "  LIEN : chemin d'un lien symbolique vers le port à ouvrir\n"
                           "  PÉRIPHÉRIQUE : le port série où jouer l'automate (/dev/ttyUSB1)"));
    const QString lien = surPort ? QString() : arguments.value(0);

    Ligne ligne;
    if (const auto ouverte = surPort ? ligne.ouvrir(arguments[1]) : ligne.ouvrir(); !ouverte)
        return erreur(ouverte.erreur());
    if (const auto liee = lier(lien, ligne.chemin); !liee)
        return erreur(liee.erreur());
    std::printf("%s\n", ligne.chemin.toLocal8Bit().constData());
    std::fflush(stdout);

    volet::DecodeurTrames decodeur;
    QTimer finDeTrame;
    finDeTrame.setSingleShot(true);
    finDeTrame.setInterval(kDelaiTrameMs);
    QObject::connect(&finDeTrame, &QTimer::timeout, [&] { afficher(decodeur.expirer()); });

    std::unique_ptr<QSocketNotifier> lecture;
    const auto ecouter = [&] {
        lecture = std::make_unique<QSocketNotifier>(ligne.maitre.fd(), QSocketNotifier::Read);
        QObject::connect(lecture.get(), &QSocketNotifier::activated, [&] {
            char tampon[4096];
            const ssize_t n = ::read(ligne.maitre.fd(), tampon, sizeof tampon);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            if (n <= 0 && surPort) {
                // The adapter unplugged, or the line hung up: nothing more will come.
                lecture->setEnabled(false);
                erreur(QStringLiteral("%1 : le port a disparu ou ne répond plus (%2)")
                           .arg(ligne.chemin,
                                n < 0 ? texteSysteme() : QStringLiteral("fin de la ligne")));
                QCoreApplication::exit(1);
                return;
            }
            if (n <= 0)
                return;
            // The echo first: it is what volet waits for.
            for (ssize_t fait = 0; fait < n;) {
                const ssize_t e = ::write(ligne.maitre.fd(), tampon + fait, size_t(n - fait));
                if (e > 0)
                    fait += e;
                else if (errno != EINTR && errno != EAGAIN)
                    break;
            }
            afficher(decodeur.recevoir(QByteArray(tampon, n)));
            if (decodeur.enAttente())
                finDeTrame.start();
        });
    };
    ecouter();
    // The cable out: nothing more is read, the bytes still waiting for their end are said,
    // and the line and its link go.
    const auto debrancher = [&] {
        lecture.reset();
        afficher(decodeur.expirer());
        ligne.fermer();
        delier(lien);
    };

    QTimer rebranchement;
    rebranchement.setSingleShot(true);
    rebranchement.setInterval(kDelaiRebranchementMs);
    QObject::connect(&rebranchement, &QTimer::timeout, [&] {
        auto rebranche = ligne.ouvrir();
        if (rebranche)
            rebranche = lier(lien, ligne.chemin);
        if (!rebranche) {
            erreur(rebranche.erreur());
            QCoreApplication::exit(2);
            return;
        }
        ecouter();
        afficher({QStringLiteral("rebranché : ") + ligne.chemin});
    });

    volet::SignauxArret signaux;
    QObject::connect(&signaux, &volet::SignauxArret::arretDemande, &application,
                     [] { QCoreApplication::quit(); });
    QObject::connect(&signaux, &volet::SignauxArret::autreSignal, &application, [&](int) {
        if (!ligne.maitre.ouvert() || surPort)
            return; // already out, or a cable that is not ours to pull
        debrancher();
        afficher({QStringLiteral("débranché")});
        rebranchement.start();
    });
    const int code = application.exec();
    debrancher();
    return code;
}
