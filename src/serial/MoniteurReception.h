// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace volet {

inline constexpr qsizetype kOctetsAffiches = 4;

// The receive state of the "RS232 IN" display: the last bytes received, at most four,
// and what they were when the display was last written.
class MoniteurReception {
public:
    // Takes bytes read from the port; returns the new display text when it must change:
    // " 0D 4F 31 0A", each byte with a space in front.
    std::optional<QString> recevoir(const QByteArray& lu);
    void effacer();

    const QByteArray& Recu() const { return m_recu; }
    const QByteArray& DernierAffiche() const { return m_dernierAffiche; }

private:
    QByteArray m_recu;
    QByteArray m_dernierAffiche;
};

QString texteReception(const QByteArray& octets);

} // namespace volet
