// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace volet {

inline constexpr char kTitreErreur[] = "volet : erreur";
inline constexpr int kCodeErreur = 1;

// The report of uncaught errors: the message on standard error and in a critical box
// (plain text), then the port is released and the program ends with kCodeErreur.
// Only the first report counts; the ones that come while its box is shown are dropped.
// main owns the one the program has.
class RapportErreurs {
public:
    // `fin` ends the program with a status; by default the event loop's exit.
    explicit RapportErreurs(std::function<void(int)> fin = {});

    // The end of a report made before the event loop runs: main returns the status itself.
    static std::function<void(int)> finRendueParMain()
    {
        return [](int) {};
    }

    // What to do before the end (close the port).
    void setAvantFin(std::function<void()> avantFin) { m_avantFin = std::move(avantFin); }
    void signaler(const QString& message);

private:
    std::function<void()> m_avantFin;
    std::function<void(int)> m_fin;
    bool m_signale = false;
};

// What the report says of an exception: its own text, in French where the system's is
// not (a failed allocation).
QString texteErreur(std::exception_ptr erreur);

// The application: an exception that escapes a handler is caught here, once, and sent
// to the report of uncaught errors.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv, RapportErreurs& rapport);
    bool notify(QObject* receveur, QEvent* evenement) override;

private:
    RapportErreurs& m_rapport;
};

} // namespace volet
