// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

namespace volet {

// The application's style, but for the icon of the menu bar's overflow button: Qt makes it
// with the bar, from a file whose format it guesses by loading every image plugin of the
// system, and shows it only when the menus do not fit. That icon is made when first drawn.
class StyleVolet : public QProxyStyle {
    Q_OBJECT
public:
    explicit StyleVolet(const QString& base);
    QIcon standardIcon(StandardPixmap icone, const QStyleOption* option,
                       const QWidget* widget) const override;
};

} // namespace volet
