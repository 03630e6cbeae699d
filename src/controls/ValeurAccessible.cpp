// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ValeurAccessible.h"

#include "controls/Annonce.h"
#include "controls/Cadre.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace volet {

namespace {

// Makes a Cadre that has a ValeurAccessible as a direct child read as a progress bar from 0 to
// 100. Qt calls the factory when a screen reader asks about the frame, and the interface it
// returns reads the ValeurAccessible at each query, so changer() needs no event to be seen.
// annoncer() sends the value and description events, then has a sentence spoken. Call changer()
// first, since the event carries the value held at that moment.
class CadreAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    CadreAccessible(Cadre* cadre, ValeurAccessible* valeur)
        : QAccessibleWidget(cadre, QAccessible::ProgressBar)
        , m_valeur(valeur)
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the right base: with two base classes, a bare `this` turned into void*
        // would not point at the value interface.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && m_valeur)
            return m_valeur->description();
        if (t == QAccessible::Value && m_valeur)
            return QString::number(m_valeur->valeur());
        // Named by its caption, as a frame is.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const Cadre*>(widget())->title();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return m_valeur ? m_valeur->valeur() : 0; }
    // Only the program moves the panel.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Becomes null if the value object is deleted first; text() then falls back to the plain
    // widget's answers and currentValue() to 0.
    QPointer<ValeurAccessible> m_valeur;
};

QAccessibleInterface* fabriqueAccessible(const QString& classe, QObject* objet)
{
    // A frame without a ValeurAccessible gets nullptr, which leaves it to Qt's other factories.
    if (classe == QLatin1String(Cadre::staticMetaObject.className()))
        if (auto* cadre = qobject_cast<Cadre*>(objet))
            if (auto* valeur =
                    cadre->findChild<ValeurAccessible*>(QString(), Qt::FindDirectChildrenOnly))
                return new CadreAccessible(cadre, valeur);
    return nullptr;
}

} // namespace

ValeurAccessible::ValeurAccessible(QWidget* controle)
    : QObject(controle)
    , m_controle(controle)
    , m_annonce(new Annonce(controle))
{
    // Once for the program, by the first value of its kind.
    [[maybe_unused]] static const bool fabrique =
        (QAccessible::installFactory(fabriqueAccessible), true);
}

void ValeurAccessible::changer(int valeur, const QString& description)
{
    m_valeur = valeur;
    m_description = description;
}

void ValeurAccessible::annoncer(const QString& phrase)
{
    // With no accessibility client the events are skipped, but the sentence is still passed on
    // below.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent valeur(m_controle, m_valeur);
        QAccessible::updateAccessibility(&valeur);
        QAccessibleEvent description(m_controle, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&description);
    }
    // Last, so that what a screen reader says of the value gives way to the sentence.
    m_annonce->dire(phrase);
}

} // namespace volet
