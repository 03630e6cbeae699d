// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace volet {

// A control group: controls that share one name and are told apart by an index, which
// need not be contiguous (UpDown has 0, 1, 2, 4, 5, 6). Indices 0 to N-1.
template <class T, int N> class Groupe {
public:
    void poser(int index, T* controle)
    {
        Q_ASSERT(index >= 0 && index < N && !m_membres[index]);
        m_membres[size_t(index)] = controle;
    }
    // The member, or nullptr when the group has none at that index.
    T* operator()(int index) const
    {
        return index >= 0 && index < N ? m_membres[size_t(index)] : nullptr;
    }
    // Calls `f(index, member)` for each member, by rising index.
    template <class F> void pourChaque(F&& f) const
    {
        for (int index = 0; index < N; ++index)
            if (T* membre = m_membres[size_t(index)])
                f(index, membre);
    }

private:
    std::array<T*, N> m_membres{};
};

} // namespace volet
