// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace volet {

// SIGTERM, SIGINT and SIGHUP, turned into a signal of the event loop (the handler only
// writes to a pipe), so that the program ends through its normal way out.
class SignauxArret : public QObject {
    Q_OBJECT
public:
    explicit SignauxArret(QObject* parent = nullptr);
    ~SignauxArret() override;

Q_SIGNALS:
    void arretDemande(int signal);

private:
    void lire();
    std::unique_ptr<QSocketNotifier> m_notificateur;
};

} // namespace volet
