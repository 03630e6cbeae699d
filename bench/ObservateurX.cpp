// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ObservateurX.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <time.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb hands replies over as malloc'd blocks that the caller owns, hence free as the deleter and
// not delete.
template <class T> using Reponse = std::unique_ptr<T, decltype(&std::free)>;

// A null reply may be wrapped too: unique_ptr skips the deleter on null, so callers simply test
// the result.
template <class T> Reponse<T> reponse(T* r) { return Reponse<T>(r, &std::free); }

} // namespace

qint64 ObservateurX::maintenantNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

ObservateurX::ObservateurX(const QString& affichage)
{
    m_connexion = xcb_connect(affichage.toLocal8Bit().constData(), nullptr);
    // xcb_connect reports failure through an object in an error state, not through null, and that
    // object still has to be disconnected by the destructor.
    if (xcb_connection_has_error(m_connexion)) {
        m_erreur = QStringLiteral("connexion à %1 impossible").arg(affichage);
        return;
    }
    m_racine = xcb_setup_roots_iterator(xcb_get_setup(m_connexion)).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connexion, &xcb_damage_id);
    if (!damage || !damage->present) {
        m_erreur = QStringLiteral("le serveur X n'a pas l'extension DAMAGE");
        return;
    }
    // The server assigns extension event numbers at run time, so the code to compare with is its
    // base plus the event's offset.
    m_evenementDommage = damage->first_event + XCB_DAMAGE_NOTIFY;
    // DAMAGE expects the version to be negotiated before its other requests; the reply is awaited,
    // then dropped.
    reponse(xcb_damage_query_version_reply(m_connexion, xcb_damage_query_version(m_connexion, 1, 1),
                                           nullptr));
    // Every rectangle drawn anywhere on the screen, and the windows that come and go.
    ecouter(true);
    const quint32 masque = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connexion, m_racine, XCB_CW_EVENT_MASK, &masque);
    xcb_flush(m_connexion);
    m_pret = true;
}

ObservateurX::~ObservateurX()
{
    if (m_connexion)
        xcb_disconnect(m_connexion);
}

void ObservateurX::ecouter(bool oui)
{
    // m_dommage doubles as the on/off state, so a repeated call changes nothing.
    if (oui == (m_dommage != 0))
        return;
    if (oui) {
        m_dommage = xcb_generate_id(m_connexion);
        xcb_damage_create(m_connexion, m_dommage, m_racine, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    } else {
        xcb_damage_destroy(m_connexion, m_dommage);
        m_dommage = 0;
        // keys() returns a separate list, so oublierFenetre can remove entries while this loop
        // runs.
        for (const quint32 id : m_creees.keys())
            oublierFenetre(id);
    }
    xcb_flush(m_connexion);
}

// Takes the window out of m_creees, so its mapping will no longer be reported. An unknown id or an
// unwatched window yields 0 and sends nothing. Flushing is left to the callers.
void ObservateurX::oublierFenetre(quint32 id)
{
    if (const quint32 dommage = m_creees.take(id))
        xcb_damage_destroy(m_connexion, dommage);
}

void ObservateurX::lireEvenements(int delaiMs)
{
    pollfd p{xcb_get_file_descriptor(m_connexion), POLLIN, 0};
    ::poll(&p, 1, delaiMs);
    // One time for the whole batch: all events drained by this call carry the same instant, taken
    // just after the wait.
    const qint64 instant = maintenantNs();
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_connexion)) {
        // The top bit marks events sent by another client: 0x93 & 0x7F gives 0x13, still a
        // MapNotify. Errors have type 0, match no branch and are just freed.
        const quint8 type = e->response_type & 0x7F;
        if (type == m_evenementDommage) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            m_dommages.append(
                {instant, QRect(d->area.x, d->area.y, d->area.width, d->area.height), d->damage});
        } else if (type == XCB_CREATE_NOTIFY) {
            const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
            // A client's own window, before the window manager takes it in its frame: Qt's
            // and GTK's helper windows are tiny or override-redirect. Watched from now on,
            // while it cannot have drawn anything yet.
            if (!c->override_redirect && c->width >= 100 && c->height >= 100) {
                // Once the window manager has put the window in a frame, it is no longer a child
                // of the root, whose mask then misses it. Its own mask keeps map and destroy
                // events coming.
                const quint32 masque = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(m_connexion, c->window, XCB_CW_EVENT_MASK, &masque);
                // With reporting off the window is still recorded, with 0, so attendreFenetre can
                // return it while attendrePremierDessin gives up on it at once.
                quint32 dommage = 0;
                if (m_dommage) {
                    // Every rectangle, not only the first.
                    dommage = xcb_generate_id(m_connexion);
                    xcb_damage_create(m_connexion, dommage, c->window,
                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                }
                m_creees.insert(c->window, dommage);
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            // The server drops a destroyed window's damage object with it.
            m_creees.remove(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            // The same mapping can arrive through both the root's mask and the window's own; the
            // entry is removed on the first, so the second finds nothing.
            if (const auto trouvee = m_creees.constFind(m->window); trouvee != m_creees.cend()) {
                const quint32 dommage = trouvee.value();
                // Still watched on its own until its first drawing is taken.
                m_creees.remove(m->window);
                auto g = reponse(xcb_get_geometry_reply(
                    m_connexion, xcb_get_geometry(m_connexion, m->window), nullptr));
                // The geometry's position is relative to the parent, possibly a frame, so the
                // window's corner is translated to the root for screen coordinates.
                auto t = reponse(xcb_translate_coordinates_reply(
                    m_connexion, xcb_translate_coordinates(m_connexion, m->window, m_racine, 0, 0),
                    nullptr));
                if (g && t)
                    m_apparues.append({QRect(t->dst_x, t->dst_y, g->width, g->height), instant,
                                       m->window, dommage});
                else if (dommage)
                    xcb_damage_destroy(m_connexion, dommage);
            }
        }
        std::free(e);
    }
    xcb_flush(m_connexion);
}

void ObservateurX::oublier()
{
    // Takes in what has already arrived first, so that it is discarded below and not mistaken for
    // something new.
    lireEvenements(0);
    m_dommages.clear();
    for (const quint32 id : m_creees.keys())
        oublierFenetre(id);
    // These windows have left m_creees, so their damage objects must be destroyed from here.
    for (const Fenetre& f : std::as_const(m_apparues))
        if (f.dommage)
            xcb_damage_destroy(m_connexion, f.dommage);
    m_apparues.clear();
    xcb_flush(m_connexion);
}

std::optional<ObservateurX::Fenetre> ObservateurX::attendreFenetre(QDeadlineTimer limite)
{
    // Waits in slices of 1 to 100 ms: 20000 ms left gives 100, 30 gives 30, 0 gives 1.
    while (m_apparues.isEmpty() && !limite.hasExpired())
        lireEvenements(int(std::max<qint64>(1, std::min<qint64>(100, limite.remainingTime()))));
    if (m_apparues.isEmpty())
        return std::nullopt;
    // The damage object now goes with the returned window: oublier no longer reaches it,
    // attendrePremierDessin destroys it.
    return m_apparues.takeFirst();
}

std::optional<ObservateurX::Dommage> ObservateurX::attendreDommage(const QRect& zone,
                                                                   QDeadlineTimer limite)
{
    for (;;) {
        while (!m_dommages.isEmpty()) {
            // Reports that do not match are dropped for good, including those of single windows,
            // so a window's first drawing must be awaited before calling this.
            const Dommage d = m_dommages.takeFirst();
            if (m_dommage && d.objet == m_dommage && d.zone.intersects(zone))
                return d;
        }
        if (limite.hasExpired())
            return std::nullopt;
        lireEvenements(int(std::max<qint64>(1, std::min<qint64>(100, limite.remainingTime()))));
    }
}

std::optional<ObservateurX::Dommage> ObservateurX::attendrePremierDessin(const Fenetre& fenetre,
                                                                         QDeadlineTimer limite)
{
    // `i` survives each read: new reports are only appended, so those before it need no second
    // look.
    for (qsizetype i = 0; fenetre.dommage;) {
        for (; i < m_dommages.size(); ++i)
            if (m_dommages[i].objet == fenetre.dommage) {
                // Taken from the middle, leaving the other reports in order for attendreDommage.
                const Dommage d = m_dommages.takeAt(i);
                xcb_damage_destroy(m_connexion, fenetre.dommage);
                xcb_flush(m_connexion);
                return d;
            }
        if (limite.hasExpired())
            break;
        lireEvenements(int(std::max<qint64>(1, std::min<qint64>(100, limite.remainingTime()))));
    }
    return std::nullopt;
}

QList<ObservateurX::Dommage> ObservateurX::dommagesPendant(const QRect& zone, QDeadlineTimer limite)
{
    QList<Dommage> vus;
    // Ends only once the deadline has passed and the queue is empty; a quiet spell does not stop
    // it.
    while (const auto d = attendreDommage(zone, limite))
        vus.append(*d);
    return vus;
}

QImage ObservateurX::capture(const QRect& zone)
{
    auto image = reponse(xcb_get_image_reply(
        m_connexion,
        xcb_get_image(m_connexion, XCB_IMAGE_FORMAT_Z_PIXMAP, m_racine, qint16(zone.x()),
                      qint16(zone.y()), quint16(zone.width()), quint16(zone.height()), ~0u),
        nullptr));
    if (!image || image->depth < 24)
        return {};
    const int octets = xcb_get_image_data_length(image.get());
    // Bytes per row, from the reply's length: 160 bytes for 4 rows give 40. The max avoids
    // dividing by zero.
    const int ligne = octets / std::max(1, zone.height());
    QImage copie(xcb_get_image_data(image.get()), zone.width(), zone.height(), ligne,
                 QImage::Format_RGB32);
    // `copie` only borrows the reply's buffer, freed on return, so the pixels must be duplicated.
    return copie.copy();
}

void ObservateurX::cliquer(const QPoint& point)
{
    // The pointer moves first because the button events carry no position and land wherever it is.
    xcb_test_fake_input(m_connexion, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_racine,
                        qint16(point.x()), qint16(point.y()), 0);
    xcb_test_fake_input(m_connexion, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connexion, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_connexion);
}
