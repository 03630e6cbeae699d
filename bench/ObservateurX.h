// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

struct xcb_connection_t;

// What a person would see, from the X server itself: windows that come up, and every
// rectangle of the screen that is drawn, as the server reports it (DAMAGE), with the time
// this process received the report (CLOCK_MONOTONIC, ns). A client's window is watched on
// its own from its creation, so that its first drawing is its own and nothing the server
// paints around it or where another window was. The server tracks drawing only while it is
// asked to (ecouter): that tracking costs it CPU, which must not be counted against the
// program measured.
class ObservateurX {
public:
    explicit ObservateurX(const QString& affichage);
    ~ObservateurX();
    ObservateurX(const ObservateurX&) = delete;
    ObservateurX& operator=(const ObservateurX&) = delete;

    bool pret() const { return m_pret; }
    const QString& erreur() const { return m_erreur; }

    struct Dommage {
        qint64 instantNs;
        QRect zone;    // in screen coordinates; in the window's own for a window's report
        quint32 objet; // the server's damage object that reported it
    };
    struct Fenetre {
        QRect zone; // in screen coordinates
        qint64 instantNs;
        quint32 id;
        quint32 dommage; // the damage object that watches this window alone, 0 if none
    };

    // Whether the server reports drawing (it does from the start). Off, it watches no window
    // either.
    void ecouter(bool oui);
    // Forgets what happened so far: later waits see only what comes after, and only windows
    // created after.
    void oublier();
    // The next client window that comes up (mapped by the window manager), with its place on
    // screen; nothing by the deadline.
    std::optional<Fenetre> attendreFenetre(QDeadlineTimer limite);
    // The next drawing on screen that touches `zone`, by the deadline.
    std::optional<Dommage> attendreDommage(const QRect& zone, QDeadlineTimer limite);
    // The window's first drawing: the first damage the server reports in that window itself
    // once it is viewable. A window without a background (Qt's, GTK's) takes no damage as it
    // becomes viewable, so that this one is the program's own paint; the benchmark checks it
    // once per program. Once found, the window is no longer watched on its own; by the
    // deadline, it still is.
    std::optional<Dommage> attendrePremierDessin(const Fenetre& fenetre, QDeadlineTimer limite);
    // Every drawing that touches `zone` until the deadline.
    QList<Dommage> dommagesPendant(const QRect& zone, QDeadlineTimer limite);

    QImage capture(const QRect& zone);
    void cliquer(const QPoint& point);

    static qint64 maintenantNs();

private:
    void lireEvenements(int delaiMs);
    void oublierFenetre(quint32 id);

    xcb_connection_t* m_connexion = nullptr;
    quint32 m_racine = 0;
    quint8 m_evenementDommage = 0;
    quint32 m_dommage = 0; // the server's damage object while it reports, 0 otherwise
    bool m_pret = false;
    QString m_erreur;
    QList<Dommage> m_dommages;
    QHash<quint32, quint32> m_creees; // client windows created -> the damage object on each
    QList<Fenetre> m_apparues;        // client windows mapped, not yet taken
};
