// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QStringList>

namespace volet {

// Cuts what the controller receives into frames, each ended by LF, and says what each one
// asks in French. Bytes that wait too long for their LF are flushed as an unknown frame.
class DecodeurTrames {
public:
    static constexpr qsizetype kLongueurMax = 64;

    // The lines for the frames that these bytes complete.
    QStringList recevoir(const QByteArray& octets);
    // The line for the bytes still waiting for their LF, if any.
    QStringList expirer();
    bool enAttente() const { return !m_tampon.isEmpty(); }

    static QString decrire(const QByteArray& trame);

private:
    QByteArray m_tampon;
};

} // namespace volet
