// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

struct xcb_connection_t;

// What a person would see, from the X server itself: windows that come up, and every
// rectangle of the screen that is drawn, as the server reports it (DAMAGE), with the time
// this process received the report (CLOCK_MONOTONIC, ns). The server tracks drawing only
// while it is asked to (ecouter): that tracking costs it CPU, which must not be counted
// against the program measured.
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
        QRect zone;     // in screen coordinates
        quint64 numero; // in the order the server reported them
    };
    struct Fenetre {
        QRect zone; // in screen coordinates
        qint64 instantNs;
        quint64 dommagesAvant; // how many drawings the server had reported when it came up
    };

    // Whether the server reports drawing (it does from the start).
    void ecouter(bool oui);
    // Forgets what happened so far: later waits see only what comes after.
    void oublier();
    // The next client window that comes up (mapped by the window manager), with its place on
    // screen; nothing by the deadline.
    std::optional<Fenetre> attendreFenetre(QDeadlineTimer limite);
    // The next drawing that touches `zone`, by the deadline; with `depuis`, only one that the
    // server reported after that many.
    std::optional<Dommage> attendreDommage(const QRect& zone, QDeadlineTimer limite,
                                           quint64 depuis = 0);
    // The window's first drawing: one inside it, after it came up (what the server paints
    // there before, where another window was, is not the program's).
    std::optional<Dommage> attendrePremierDessin(const Fenetre& fenetre, QDeadlineTimer limite)
    {
        return attendreDommage(fenetre.zone, limite, fenetre.dommagesAvant);
    }
    // Every drawing that touches `zone` until the deadline.
    QList<Dommage> dommagesPendant(const QRect& zone, QDeadlineTimer limite);

    QImage capture(const QRect& zone);
    void cliquer(const QPoint& point);

    static qint64 maintenantNs();

private:
    void lireEvenements(int delaiMs);

    xcb_connection_t* m_connexion = nullptr;
    quint32 m_racine = 0;
    quint8 m_evenementDommage = 0;
    quint32 m_dommage = 0; // the server's damage object while it reports, 0 otherwise
    quint64 m_recus = 0;
    bool m_pret = false;
    QString m_erreur;
    QList<Dommage> m_dommages;
    QList<quint32> m_creees;   // top-level windows created, not yet seen mapped
    QList<Fenetre> m_apparues; // client windows mapped, not yet taken
};
