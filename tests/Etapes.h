// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes that a test step spells in hexadecimal, two digits a byte, or nothing when
// the step is misspelt: QByteArray::fromHex skips what it cannot read, and a table row
// with a typo would then test something else without a word.
inline std::optional<QByteArray> octetsEnHexa(QStringView hexa)
{
    if (hexa.size() % 2 != 0)
        return std::nullopt;
    for (const QChar c : hexa)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return std::nullopt;
    return QByteArray::fromHex(hexa.toLatin1());
}
