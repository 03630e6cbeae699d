// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>
#include <memory>

namespace volet {

// SIGTERM, SIGINT and SIGHUP, turned into a signal of the event loop, so that the program
// ends through its normal way out.
//
// A signal handler can only reach a global, so there is one pipe per process: install()
// opens it and sets the handlers, first thing in main, so that a signal at any moment of
// start-up waits in the pipe instead of killing the process. The one SignauxArret object
// reads the pipe from the event loop; a second one is refused.
class SignauxArret : public QObject {
    Q_OBJECT
public:
    // Idempotent. `autres`: more signals to take the same way (volet-sim's SIGUSR1), which
    // come out as autreSignal. Returns false, with errno set, when the pipe could not be made.
    static bool installer(std::initializer_list<int> autres = {});

    // Needs installer() first, and an application object.
    explicit SignauxArret(QObject* parent = nullptr);
    ~SignauxArret() override;

Q_SIGNALS:
    void arretDemande(int signal);
    void autreSignal(int signal);

private:
    void lire();
    std::unique_ptr<QSocketNotifier> m_notificateur;
};

} // namespace volet
