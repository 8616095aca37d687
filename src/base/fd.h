#pragma once

#include <unistd.h>

#include <utility>

namespace dorvexa {

// An owned file descriptor, closed when the owner goes. Header-only: the web-process
// extension, built without the program's libraries, uses it too.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and takes fd instead.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0 && old != fd)
            ::close(old);
    }

    // Closes the descriptor now, for a writer that must know the close went well (a file's
    // last bytes may only fail there): ::close's result, with errno set on -1.
    int close() noexcept { return valid() ? ::close(release()) : 0; }

  private:
    int m_fd = -1;
};

}  // namespace dorvexa
