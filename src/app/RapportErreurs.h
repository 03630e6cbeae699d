// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace volet {

inline constexpr char kTitreErreur[] = "volet : erreur";
inline constexpr int kCodeErreur = 1;

// The report of uncaught errors: the message on standard error and in a critical box
// (plain text), then the port is released and the program ends with kCodeErreur.
// Only the first report counts; the ones that come while its box is shown are dropped.
class RapportErreurs {
public:
    // What to do before the end (close the port), and how to end (the event loop's exit).
    static void configurer(std::function<void()> avantFin, std::function<void(int)> fin);
    static void signaler(const QString& message);
    // For tests: forget an earlier report.
    static void reinitialiser();
};

// The application: an exception that escapes a handler is caught here, once, and sent
// to the report of uncaught errors.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receveur, QEvent* evenement) override;
};

} // namespace volet
