// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ReglageLigneQt.h"

namespace volet {

namespace {

QSerialPort::Parity pariteQt(Parite p)
{
    switch (p) {
    case Parite::Aucune: return QSerialPort::NoParity;
    case Parite::Paire: return QSerialPort::EvenParity;
    case Parite::Impaire: return QSerialPort::OddParity;
    case Parite::Marque: return QSerialPort::MarkParity;
    case Parite::Espace: return QSerialPort::SpaceParity;
    }
    // Reached only by a value outside the enumeration, which is then treated as no parity.
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopQt(BitsStop s)
{
    switch (s) {
    case BitsStop::Un: return QSerialPort::OneStop;
    case BitsStop::UnEtDemi: return QSerialPort::OneAndHalfStop;
    case BitsStop::Deux: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

} // namespace

void reglerLigne(QSerialPort& port, const ParametresLigne& p)
{
    port.setBaudRate(p.vitesse);
    // The cast works because Qt's DataBits enumerators equal their bit counts: 8 becomes Data8. It
    // checks nothing itself and relies on the 5 to 8 range that lireSettings enforces, so
    // parameters built another way must keep to it.
    port.setDataBits(static_cast<QSerialPort::DataBits>(p.bitsDonnees));
    port.setParity(pariteQt(p.parite));
    port.setStopBits(stopQt(p.bitsStop));
}

} // namespace volet
