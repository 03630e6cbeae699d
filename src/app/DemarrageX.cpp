// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "DemarrageX.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace volet {

namespace {

xcb_atom_t atome(xcb_connection_t* connexion, const char* nom)
{
    const auto demande = xcb_intern_atom(connexion, 0, uint16_t(std::strlen(nom)), nom);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reponse(
        xcb_intern_atom_reply(connexion, demande, nullptr), &std::free);
    return reponse ? reponse->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The toolkit's connection to the X server, when it has one (a command word runs with no
// window system: its application is no QGuiApplication, which qGuiApp would take it for).
xcb_connection_t* connexionDuToolkit()
{
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto* x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The pieces, sent to the root window as the protocol asks: from a window of the sender's
// own, made for them, to those that listen to the root window's property changes. Done
// once the server has taken them.
void envoyerMorceaux(xcb_connection_t* connexion, xcb_window_t racine,
                     const QList<QByteArray>& morceaux)
{
    const xcb_atom_t debut = atome(connexion, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t suite = atome(connexion, "_NET_STARTUP_INFO");
    if (debut == XCB_ATOM_NONE || suite == XCB_ATOM_NONE)
        return;
    const xcb_window_t emetteur = xcb_generate_id(connexion);
    const uint32_t sansGestionnaire = 1;
    xcb_create_window(connexion, 0, emetteur, racine, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &sansGestionnaire);
    for (qsizetype i = 0; i < morceaux.size(); ++i) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 8;
        message.window = emetteur;
        message.type = i == 0 ? debut : suite;
        std::memcpy(message.data.data8, morceaux[i].constData(),
                    std::min<size_t>(sizeof message.data.data8, size_t(morceaux[i].size())));
        xcb_send_event(connexion, 0, racine, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_destroy_window(connexion, emetteur);
    std::free(xcb_get_input_focus_reply(connexion, xcb_get_input_focus(connexion), nullptr));
}

// The root window of `fenetre`'s screen, or of the first one.
xcb_window_t racineDe(xcb_connection_t* connexion, xcb_window_t fenetre)
{
    if (fenetre != XCB_WINDOW_NONE) {
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometrie(
            xcb_get_geometry_reply(connexion, xcb_get_geometry(connexion, fenetre), nullptr),
            &std::free);
        if (geometrie)
            return geometrie->root;
    }
    const xcb_screen_iterator_t ecrans = xcb_setup_roots_iterator(xcb_get_setup(connexion));
    return ecrans.rem > 0 ? ecrans.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

std::optional<quint32> tempsDuDemarrage(const QString& id)
{
    const qsizetype marque = id.lastIndexOf(QLatin1String("_TIME"));
    if (marque < 0)
        return std::nullopt;
    bool ok = false;
    const QStringView chiffres = QStringView(id).mid(marque + 5);
    const quint32 temps = chiffres.toUInt(&ok);
    if (!ok || chiffres.isEmpty() || !chiffres.front().isDigit())
        return std::nullopt;
    return temps;
}

QList<QByteArray> morceauxDeRetrait(const QString& id)
{
    QByteArray valeur = id.toUtf8();
    valeur.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray message = "remove: ID=\"" + valeur + "\"";
    message.append('\0');
    QList<QByteArray> morceaux;
    for (qsizetype i = 0; i < message.size(); i += 20) {
        QByteArray morceau = message.mid(i, 20);
        morceau.append(20 - morceau.size(), '\0');
        morceaux.append(morceau);
    }
    return morceaux;
}

void terminerDemarrage(const QString& id)
{
    if (id.isEmpty())
        return;
    if (xcb_connection_t* connexion = connexionDuToolkit()) {
        envoyerMorceaux(connexion, racineDe(connexion, XCB_WINDOW_NONE), morceauxDeRetrait(id));
        return;
    }
    const QByteArray affichage = qgetenv("DISPLAY");
    if (!affichage.startsWith(':') && !affichage.startsWith("unix:") && !affichage.startsWith('/'))
        return;
    int ecran = 0;
    xcb_connection_t* connexion = xcb_connect(nullptr, &ecran);
    if (!xcb_connection_has_error(connexion)) {
        xcb_screen_iterator_t ecrans = xcb_setup_roots_iterator(xcb_get_setup(connexion));
        for (int i = 0; i < ecran && ecrans.rem > 0; ++i)
            xcb_screen_next(&ecrans);
        if (ecrans.rem > 0)
            envoyerMorceaux(connexion, ecrans.data->root, morceauxDeRetrait(id));
    }
    xcb_disconnect(connexion);
}

bool activerAuTemps(QWidget& fenetre, quint32 temps)
{
    xcb_connection_t* connexion = connexionDuToolkit();
    if (!connexion)
        return false;
    const auto id = xcb_window_t(fenetre.winId());
    const xcb_atom_t actif = atome(connexion, "_NET_ACTIVE_WINDOW");
    if (actif == XCB_ATOM_NONE)
        return false;
    // As an application asks for it (source 1), at the user's time, with no window active
    // of its own.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = actif;
    message.data.data32[0] = 1;
    message.data.data32[1] = temps;
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connexion, 0, racineDe(connexion, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connexion);
    return true;
}

} // namespace volet
