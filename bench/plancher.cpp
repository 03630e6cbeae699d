// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The floor of the measurements: the least a Qt Widgets program with a serial port does on
// this machine, doing what volet does for each byte. A window of volet's size, one label of
// the size and place of volet's display in "RS232 IN", the port of $VOLET_COM1 at 300 8N1,
// every byte read as it comes and the last four shown. It ends cleanly on SIGTERM, SIGINT
// and SIGHUP (the port and its lock released), and stops reading on a hang-up instead of
// spinning.
//
// With --menus, the window is a main window with volet's menu bar and a status bar, the
// label in its client area: what the frame of volet's window costs before its controls.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QStatusBar>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_tube[2] = {-1, -1};

void surSignal(int numero)
{
    const char octet = char(numero);
    [[maybe_unused]] const auto n = ::write(g_tube[1], &octet, 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_tube);
    struct sigaction action {};
    action.sa_handler = surSignal;
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);

    QApplication application(argc, argv);
    QSocketNotifier signaux(g_tube[0], QSocketNotifier::Read);
    QObject::connect(&signaux, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    // A main window only with --menus: the simple floor loads none of its code.
    std::unique_ptr<QWidget> fenetre;
    QWidget* client = nullptr;
    int barres = 0; // the main window grows by its bars, as volet's does
    if (application.arguments().contains(QStringLiteral("--menus"))) {
        auto principale = std::make_unique<QMainWindow>();
        client = new QWidget(principale.get());
        principale->setCentralWidget(client);
        QMenu* fichier = principale->menuBar()->addMenu(QStringLiteral("Fichier"));
        fichier->addSeparator();
        fichier->addAction(QStringLiteral("Quitter"));
        QMenu* aide = principale->menuBar()->addMenu(QStringLiteral("?"));
        aide->addAction(QStringLiteral("Aide"));
        aide->addAction(QStringLiteral("A propos"));
        principale->statusBar()->addWidget(
            new QLabel(QStringLiteral("COM1 : ouvert"), principale.get()), 1);
        barres = principale->menuBar()->sizeHint().height() +
                 principale->statusBar()->sizeHint().height();
        fenetre = std::move(principale);
    } else {
        fenetre = std::make_unique<QWidget>();
        client = fenetre.get();
    }
    fenetre->setWindowTitle(QStringLiteral("plancher"));
    // The client area of volet's size.
    fenetre->resize(497, 243 + barres);
    QLabel label(QStringLiteral("?? ?? ?? ??"), client);
    label.setGeometry(16, 144, 73, 17);
    label.setAutoFillBackground(true);
    // Green, as volet's panel: the benchmark finds the label on screen by it.
    QPalette vert = label.palette();
    vert.setColor(QPalette::Window, QColor(0, 192, 0));
    label.setPalette(vert);

    QSerialPort port(qEnvironmentVariable("VOLET_COM1"));
    port.setBaudRate(300);
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    QByteArray derniers;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        derniers = (derniers + port.readAll().right(4)).right(4);
        label.setText(QString::fromLatin1(derniers.toHex(' ').toUpper()));
    });
    QObject::connect(&port, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            QMetaObject::invokeMethod(&port, &QSerialPort::close, Qt::QueuedConnection);
    });
    fenetre->show();
    return application.exec();
}
