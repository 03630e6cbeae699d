// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QString>

namespace volet {

// A status line that keeps its beginning in sight: when the line is wider than the label,
// the part given to shorten (a long device path) loses its middle first, and only then is
// the line cut at its end. The whole line is its tooltip and its accessible name.
class LigneEtat : public QLabel {
    Q_OBJECT
public:
    explicit LigneEtat(QWidget* parent);

    // `aRaccourcir` is a part of `ligne`, the one that may lose its middle.
    void montrer(const QString& ligne, const QString& aRaccourcir);
    const QString& ligne() const { return m_ligne; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ajuster();

    QString m_ligne;
    QString m_aRaccourcir;
};

} // namespace volet
