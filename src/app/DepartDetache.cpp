// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "DepartDetache.h"

#include "common/Descripteur.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace volet {

namespace {

constexpr char kVariableTube[] = "VOLET_TUBE";
// Far above the standard descriptors, which the child's file actions set.
constexpr int kPremierDescripteurEnfant = 10;
// A line of the child is its code, a tab and its message; one is enough.
constexpr qsizetype kTailleMaxIssue = 64 * 1024;

IssueCommande echecLancement(const char* quoi)
{
    return {1, QStringLiteral("le programme n'a pas pu être démarré (%1 : %2).")
                   .arg(QString::fromUtf8(quoi), QString::fromLocal8Bit(std::strerror(errno)))};
}

// What the child wrote before it closed its end, or until the deadline.
IssueCommande lireIssue(int fd)
{
    const QDeadlineTimer limite(kDelaiDepart);
    QByteArray lu;
    for (;;) {
        pollfd attente{fd, POLLIN, 0};
        const int pret = ::poll(&attente, 1, int(limite.remainingTime()));
        if (pret < 0 && errno == EINTR)
            continue;
        if (pret <= 0)
            return {1, QStringLiteral("le programme démarré n'a pas dit en %1 s si la commande "
                                      "était prise ; il tourne peut-être encore.")
                           .arg(kDelaiDepart.count() / 1000)};
        char tampon[4096];
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && lu.size() < kTailleMaxIssue) {
            lu.append(tampon, n);
            continue;
        }
        break; // the child closed its end, or said too much
    }
    const qsizetype tab = lu.indexOf('\t');
    bool nombre = false;
    const int code = tab > 0 ? lu.left(tab).toInt(&nombre) : 0;
    if (!nombre || !lu.endsWith('\n'))
        return {1, QStringLiteral("le programme démarré s'est arrêté sans dire si la commande "
                                  "était prise.")};
    return {code, QString::fromUtf8(lu.mid(tab + 1).chopped(1))};
}

} // namespace

IssueCommande lancerDetache(const QString& executable, char** argv)
{
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0)
        return echecLancement("pipe");
    const Descripteur lecture(tube[0]);
    Descripteur ecriture(tube[1]);
    // The child's end is the only descriptor it inherits besides the standard three.
    Descripteur pourEnfant(::fcntl(ecriture.fd(), F_DUPFD, kPremierDescripteurEnfant));
    if (pourEnfant.fd() < 0)
        return echecLancement("fcntl");

    // All made before the spawn: the child runs only what posix_spawn runs.
    std::vector<QByteArray> variables;
    const QByteArray cle = QByteArray(kVariableTube) + '=';
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, cle.constData(), size_t(cle.size())) != 0)
            variables.emplace_back(*e);
    variables.push_back(cle + QByteArray::number(pourEnfant.fd()));
    const QByteArray chemin = QFile::encodeName(executable);
    std::vector<char*> envp;
    for (QByteArray& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributs;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributs);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    // Its own session: a terminal that closes, or a bridge that kills this command's group,
    // leaves the program that now holds the line alone.
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int lance =
        ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributs, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    if (lance != 0) {
        errno = lance;
        return echecLancement("posix_spawn");
    }
    // Only the child holds the writing end now: its end is the end of what it says.
    pourEnfant.fermer();
    ecriture.fermer();
    return lireIssue(lecture.fd());
}

TubeDepart::TubeDepart()
{
    const QByteArray valeur = qgetenv(kVariableTube);
    if (valeur.isNull())
        return;
    qunsetenv(kVariableTube);
    bool nombre = false;
    const int fd = valeur.toInt(&nombre);
    struct stat s {};
    if (nombre && fd > STDERR_FILENO && ::fstat(fd, &s) == 0 && S_ISFIFO(s.st_mode)) {
        m_fd = Descripteur(fd);
        ::fcntl(m_fd.fd(), F_SETFD, FD_CLOEXEC);
    }
}

TubeDepart::~TubeDepart() = default;

void TubeDepart::dire(const IssueCommande& issue)
{
    if (!m_fd.ouvert())
        return;
    const QByteArray ligne = QByteArray::number(issue.code) + '\t' + issue.message.toUtf8() + '\n';
    // A parent gone (its wait over) is no reason to stop: SIGPIPE is ignored.
    for (qsizetype fait = 0; fait < ligne.size();) {
        const ssize_t n = ::write(m_fd.fd(), ligne.constData() + fait, size_t(ligne.size() - fait));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        fait += n;
    }
    m_fd.fermer();
}

} // namespace volet
