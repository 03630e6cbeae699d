// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace volet {

// What went wrong, to be returned as a Resultat: `return Echec{texte};`. The wrapper keeps a
// failure from passing for a value when both are texts.
template <class E> struct Echec {
    E erreur;
};
template <class E> Echec(E) -> Echec<E>;

// The one shape of a result that may fail: the value, or what went wrong (a French sentence
// by default; the serial layer carries its EchecPort, worded in one place). A caller that
// drops one hides a failure, hence [[nodiscard]]. True when it holds the value.
template <class T, class E = QString> class [[nodiscard]] Resultat {
public:
    Resultat(T valeur)
        : m_etat(std::in_place_index<0>, std::move(valeur))
    {
    }
    template <class F>
    Resultat(Echec<F> echec)
        : m_etat(std::in_place_index<1>, std::move(echec.erreur))
    {
    }

    explicit operator bool() const { return m_etat.index() == 0; }
    const T& operator*() const { return std::get<0>(m_etat); }
    const T* operator->() const { return &std::get<0>(m_etat); }
    T& operator*() { return std::get<0>(m_etat); } // to move a value that cannot be copied
    T* operator->() { return &std::get<0>(m_etat); }
    const E& erreur() const { return std::get<1>(m_etat); }

private:
    std::variant<T, E> m_etat;
};

// A step that gives nothing back but may fail.
template <class E> class [[nodiscard]] Resultat<void, E> {
public:
    Resultat() = default;
    template <class F>
    Resultat(Echec<F> echec)
        : m_etat(std::in_place_index<1>, std::move(echec.erreur))
    {
    }

    explicit operator bool() const { return m_etat.index() == 0; }
    const E& erreur() const { return std::get<1>(m_etat); }

private:
    std::variant<std::monostate, E> m_etat;
};

} // namespace volet
