// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
//
// The floor of the measurements: the least a Qt Widgets program with a serial port does on
// this machine. One window, one label, the port of $VOLET_COM1 at 300 8N1, every byte
// read as it comes and the last four shown.
#include <QApplication>
#include <QLabel>
#include <QSerialPort>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("?? ?? ?? ??"));
    label.setWindowTitle(QStringLiteral("plancher"));
    label.resize(497, 262);
    QSerialPort port(qEnvironmentVariable("VOLET_COM1"));
    port.setBaudRate(300);
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    QByteArray derniers;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        derniers = (derniers + port.readAll().right(4)).right(4);
        label.setText(QString::fromLatin1(derniers.toHex(' ')));
    });
    label.show();
    return application.exec();
}
