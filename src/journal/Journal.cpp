// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Journal.h"

#include "common/Echappement.h"
#include "common/ErreursSysteme.h"
#include "common/Version.h"
#include "journal/EcrivainJournal.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace volet {

namespace {

// Turns events and serial bytes into dated lines and hands them to an EcrivainJournal, whose own
// thread writes the file. The public methods check that the journal is kept, take one timestamp,
// format their lines and pass them to ajouter(), which counts those a full buffer refuses.
// ouvrir() creates the writer and must succeed before anything is recorded. A write failure comes
// back as a queued call to surEchec(), and m_arrete remembers that the writer has stopped.
// fermer() waits for the writer a limited time and reports the lines left out.
constexpr qint64 kMio = 1024 * 1024;

QString texteTaille(qint64 octets)
{
    // Only exact multiples are given in Mio, so the limit is never rounded: 2097152 gives "2 Mio",
    // 2097153 gives "2097153 octets".
    return octets % kMio == 0 ? QStringLiteral("%1 Mio").arg(octets / kMio)
                              : QStringLiteral("%1 octets").arg(octets);
}

QString texteFin(qint64 tailleMax)
{
    return QStringLiteral("journal arrêté à sa taille limite de %1.").arg(texteTaille(tailleMax));
}

QString pasOrdinaire(mode_t mode)
{
    return QStringLiteral("c'est %1, pas un fichier ordinaire").arg(sorteDeFichier(mode));
}

QString texteLignesPerdues(qint64 lignes)
{
    return QStringLiteral("%1 lignes du journal perdues : le fichier ne suivait pas.").arg(lignes);
}

// A write's failure: the writer's ENOENT is a file removed under it.
QString raisonEcriture(int erreur)
{
    return erreur == ENOENT ? QStringLiteral("le fichier a été supprimé")
                            : texteErreurSysteme(erreur);
}

} // namespace

QByteArray horodatage()
{
    // This is the system clock in local time, so stamps can go backwards when the clock is set or
    // summer time ends.
    timespec maintenant{};
    ::clock_gettime(CLOCK_REALTIME, &maintenant);
    tm local{};
    ::localtime_r(&maintenant.tv_sec, &local);
    char texte[40];
    const size_t n = std::strftime(texte, sizeof texte, "%Y-%m-%d %H:%M:%S", &local);
    // Milliseconds are cut, not rounded: 999999999 ns gives .999 and never spills into the next
    // second.
    std::snprintf(texte + n, sizeof texte - n, ".%03ld", maintenant.tv_nsec / 1000000);
    return QByteArray(texte);
}

QByteArray lignesOctets(const QByteArray& date, const char* marque, const QByteArray& octets,
                        const QString& suite)
{
    // Written in place: under a flood, this runs for every byte the window reads.
    static constexpr char kChiffres[] = "0123456789ABCDEF";
    const QByteArray fin = suite.isEmpty() ? QByteArray() : "  " + suite.toUtf8();
    const qsizetype longueurMarque = qsizetype(std::strlen(marque));
    // What a line takes besides its bytes: date, space, mark and newline. The mark is counted in
    // UTF-8 bytes, three for an arrow.
    const qsizetype debut = date.size() + 1 + longueurMarque + 1;
    const qsizetype n = octets.size();
    // Rounded up, so a partly filled line counts; with no bytes there is no line, and `suite` is
    // left out too.
    const qsizetype nLignes = (n + Journal::kOctetsParLigne - 1) / Journal::kOctetsParLigne;
    // Must match exactly what the loop writes, which goes through a bare pointer with no bounds
    // check. Each byte takes three characters, a space and two digits. With a 23-character date
    // and an arrow, two bytes need 28 + 6 = 34, plus `fin`.
    QByteArray lignes(nLignes * debut + n * 3 + (n > 0 ? fin.size() : 0), Qt::Uninitialized);
    char* p = lignes.data();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype colonne = i % Journal::kOctetsParLigne;
        if (colonne == 0) {
            p = std::copy(date.begin(), date.end(), p);
            *p++ = ' ';
            p = std::copy(marque, marque + longueurMarque, p);
        }
        const auto octet = static_cast<unsigned char>(octets[i]);
        *p++ = ' ';
        *p++ = kChiffres[octet >> 4];
        *p++ = kChiffres[octet & 0x0F];
        const bool derniere = i + 1 == n;
        if (derniere)
            p = std::copy(fin.begin(), fin.end(), p);
        // When the last byte also fills its line, both tests hold and still give a single newline.
        if (derniere || colonne + 1 == Journal::kOctetsParLigne)
            *p++ = '\n';
    }
    return lignes;
}

QByteArray lignesTexte(const QByteArray& date, const QString& texte)
{
    QString propre = texte;
    // A line break in the text becomes a space, so it separates words and cannot start a journal
    // line without a date. This comes before sansControles(), so that words on either side of a
    // control are not joined.
    for (QChar& c : propre)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    propre = sansControles(propre); // what would reorder the line or hide in it
    QStringList lignes;
    QString ligne;
    for (QString mot : propre.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space that would join the word to the line.
        if (!ligne.isEmpty() && ligne.size() + 1 + mot.size() > Journal::kLargeurTexte) {
            lignes << ligne;
            ligne.clear();
        }
        // The line is empty here, since a word this long has just pushed it out, so the pieces
        // keep their order. A word of twice the width plus 5 gives two full lines, and its last 5
        // characters begin the next.
        while (mot.size() > Journal::kLargeurTexte) {
            lignes << mot.left(Journal::kLargeurTexte);
            mot.remove(0, Journal::kLargeurTexte);
        }
        ligne += (ligne.isEmpty() ? QString() : QStringLiteral(" ")) + mot;
    }
    // An empty text still gives one line, holding only the date and a space.
    if (!ligne.isEmpty() || lignes.isEmpty())
        lignes << ligne;
    QByteArray resultat;
    for (const QString& l : lignes)
        resultat += date + ' ' + l.toUtf8() + '\n';
    return resultat;
}

Journal::Journal(QObject* parent)
    : QObject(parent)
{
}

Journal::~Journal() { static_cast<void>(fermer()); }

Resultat<void> Journal::ouvrir(const QString& chemin, qint64 tailleMax)
{
    const auto refus = [&chemin](const QString& raison) {
        // Both arguments are replaced in one pass, so a "%2" inside the path is not taken for the
        // reason's place.
        return Echec{QStringLiteral("le journal « %1 » n'est pas tenu : %2. Le programme "
                                    "continue sans journal.")
                         .arg(sansControles(chemin), raison)};
    };
    // Closes a journal still open, which may wait up to kDelaiFin, and what it could not write is
    // not reported. Call fermer() first to learn of it.
    m_ecrivain.reset();
    const QByteArray nom = QFile::encodeName(chemin);
    // Looked at before it is opened: opening a FIFO or a device has effects of its own
    // (a FIFO with no reader blocks, a serial line raises its modem lines).
    struct stat info {};
    if (::stat(nom.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return refus(pasOrdinaire(info.st_mode));
    } else if (errno != ENOENT) {
        return refus(texteErreurSysteme(errno));
    }
    // A link is followed, as the user named it; what it leads to must be a regular file.
    // O_NONBLOCK, so that a FIFO put there in between refuses instead of waiting.
    Descripteur fd(::open(nom.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.ouvert())
        return refus(texteErreurSysteme(errno));
    // Checked again on the descriptor, since the path may lead elsewhere than when stat() looked.
    if (::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return refus(pasOrdinaire(info.st_mode));
    ::fcntl(fd.fd(), F_SETFL, ::fcntl(fd.fd(), F_GETFL) & ~O_NONBLOCK);
    // Room is kept for the line that announces the limit; a file too full to take it is refused
    // now.
    const qint64 fin = lignesTexte(horodatage(), texteFin(tailleMax)).size();
    if (info.st_size + fin > tailleMax) {
        return refus(
            QStringLiteral("il a déjà atteint sa taille limite de %1").arg(texteTaille(tailleMax)));
    }
    m_chemin = chemin;
    m_lignesPerdues = 0;
    m_arrete = false;
    m_ecrivain = std::make_unique<EcrivainJournal>(
        std::move(fd),
        [this](int erreur) {
            // On the writer's thread: the rest happens on the journal's.
            QMetaObject::invokeMethod(
                this, [this, erreur] { surEchec(erreur); }, Qt::QueuedConnection);
        },
        EcrivainJournal::kTamponMax, tailleMax,
        [tailleMax](int erreur) {
            // Runs on the writer's thread, which may outlive this journal after a slow close, so
            // it captures the limit by value and uses no member.
            return lignesTexte(
                horodatage(),
                erreur == 0 ? texteFin(tailleMax)
                            : QStringLiteral("journal arrêté : %1.").arg(raisonEcriture(erreur)));
        });
    const QByteArray date = horodatage();
    ajouter(date,
            lignesTexte(
                date, QStringLiteral("journal ouvert par volet %1").arg(QLatin1String(kVersion))));
    return {};
}

void Journal::evenement(const QString& texte)
{
    if (!tenu())
        return;
    const QByteArray date = horodatage();
    ajouter(date, lignesTexte(date, texte));
}

void Journal::fermeture(const QString& port, qint64 nonEnvoyes)
{
    evenement(QStringLiteral("%1 — fermé ; octets non envoyés : %2")
                  .arg(port, QString::number(nonEnvoyes)));
}

void Journal::envoi(const QByteArray& trame, const QString& sens)
{
    if (!tenu())
        return;
    const QByteArray date = horodatage();
    ajouter(date, lignesOctets(date, "→", trame, sens));
}

void Journal::refus(const QByteArray& trame, const QString& sens, Refus pourquoi)
{
    if (!tenu())
        return;
    // Short enough that the line stays within the width of a text line.
    const QString raison = pourquoi == Refus::PortFerme ? QStringLiteral("port fermé")
                                                        : QStringLiteral("ligne pleine");
    const QByteArray date = horodatage();
    ajouter(date,
            lignesOctets(date, "✗", trame, sens + QStringLiteral(" — non envoyée : ") + raison));
}

void Journal::reception(const QByteArray& octets)
{
    if (!tenu() || octets.isEmpty())
        return;
    const QByteArray date = horodatage();
    ajouter(date, lignesOctets(date, "←", octets));
}

void Journal::ajouter(const QByteArray& date, QByteArray lignes)
{
    // Counted before the loss notice is added, so that a refused notice does not count as a lost
    // line.
    const qsizetype nouvelles = lignes.count('\n');
    if (m_lignesPerdues > 0)
        lignes.prepend(lignesTexte(date, texteLignesPerdues(m_lignesPerdues)));
    // The size limit is the writer's, on the file itself, with room for the last line.
    switch (m_ecrivain->ecrire(lignes)) {
    case EcrivainJournal::Remise::Pris: m_lignesPerdues = 0; break;
    // The notice is made again with the new total at the next try: 3 lines refused, then 2, and
    // the next piece accepted starts by saying 5 were lost.
    case EcrivainJournal::Remise::Plein: m_lignesPerdues += nouvelles; break;
    // Reaching the size limit does not call surEchec(), so the journal learns of it here, at the
    // first piece offered afterwards.
    case EcrivainJournal::Remise::Arrete: m_arrete = true; break;
    }
}

Resultat<void> Journal::fermer()
{
    // Never opened or already closed: nothing to do, which lets the destructor call this again.
    if (!m_ecrivain)
        return {};
    // Lines the buffer refused since the last that went in: said last, if the file takes it.
    const qint64 refusees = m_arrete ? 0 : m_lignesPerdues;
    qint64 note = 0;
    if (refusees > 0) {
        // Passed with `horsLimite` set, since the buffer that refused those lines may still be
        // full. `note` remembers its size for the count below.
        const QByteArray lignes = lignesTexte(horodatage(), texteLignesPerdues(refusees));
        if (m_ecrivain->ecrire(lignes, true) == EcrivainJournal::Remise::Pris)
            note = lignes.count('\n');
    }
    const qint64 abandonnees = m_ecrivain->fermer();
    m_ecrivain.reset();
    m_arrete = true;
    // What was dropped is the end of the buffer, the note with it.
    if (abandonnees == 0)
        return {};
    // The note is not one of the journal's own lines, so it is taken out, and the lines refused
    // earlier are added. With 12 dropped, a note of 1 and 5 refused, the message says 16.
    return Echec{texteNonEcrites(m_chemin, abandonnees - note + refusees)};
}

QString texteNonEcrites(const QString& chemin, qint64 lignes)
{
    return QStringLiteral("le journal « %1 » se ferme sans ses %2 dernières lignes : le fichier "
                          "ne les a pas prises à temps.")
        .arg(sansControles(chemin), QString::number(lignes));
}

void Journal::surEchec(int erreur)
{
    // Set before the signal, so that a slot called directly finds the journal already stopped. The
    // writer object stays until fermer() or the next ouvrir().
    m_arrete = true;
    Q_EMIT echec(QStringLiteral("le journal « %1 » s'arrête : %2. Le programme continue sans "
                                "journal.")
                     .arg(sansControles(m_chemin), raisonEcriture(erreur)));
}

} // namespace volet
