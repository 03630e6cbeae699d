// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "Annonce.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace volet {

namespace {

// Named by what it says, so that the sentence is what a screen reader speaks.
class AnnonceAccessible : public QAccessibleWidget {
public:
    explicit AnnonceAccessible(Annonce* annonce)
        : QAccessibleWidget(annonce, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* fabriqueAccessible(const QString& classe, QObject* objet)
{
    if (classe == QLatin1String(Annonce::staticMetaObject.className()))
        if (auto* annonce = qobject_cast<Annonce*>(objet))
            return new AnnonceAccessible(annonce);
    return nullptr;
}

} // namespace

Annonce::Annonce(QWidget* parent)
    : QLabel(parent)
{
    // Once for the program, by the first control of its kind.
    [[maybe_unused]] static const bool fabrique =
        (QAccessible::installFactory(fabriqueAccessible), true);
    setTextFormat(Qt::PlainText);
    setFixedSize(0, 0);
    hide();
}

void Annonce::dire(const QString& phrase)
{
    // Only a notification that appears is spoken: hidden first, it appears again with its
    // new name.
    hide();
    setText(phrase);
    show();
}

} // namespace volet
