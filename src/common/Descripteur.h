// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

#include <unistd.h>

namespace volet {

// A file descriptor that the program opened by a system call, closed once, when its owner
// goes: moved, never copied. (Those that Qt's classes open stay theirs.)
class Descripteur {
public:
    Descripteur() = default;
    explicit Descripteur(int fd) noexcept
        : m_fd(fd)
    {
    }
    Descripteur(Descripteur&& autre) noexcept
        : m_fd(std::exchange(autre.m_fd, -1))
    {
    }
    Descripteur& operator=(Descripteur&& autre) noexcept
    {
        if (this != &autre) {
            fermer();
            m_fd = std::exchange(autre.m_fd, -1);
        }
        return *this;
    }
    ~Descripteur() { fermer(); }

    int fd() const { return m_fd; }
    bool ouvert() const { return m_fd >= 0; }
    // Given up: a DIR stream, for one, closes it from then on.
    int relacher() { return std::exchange(m_fd, -1); }
    void fermer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

} // namespace volet
