/*
 * Appends a line feed to a line and writes it to standard output or error from one buffer, in as
 * few write calls as the descriptor accepts.
 */
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace dorvexa {
namespace {

void write_line(int fd, std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    const char* data = buffer.data();
    std::size_t left = buffer.size();
    while (left > 0) {
        // After a short write the rest is written; EINTR retries, and any other error drops what
        // is left.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void log_out(std::string_view line) {
    write_line(STDOUT_FILENO, line);
}
void log_err(std::string_view line) {
    write_line(STDERR_FILENO, line);
}

}  // namespace dorvexa
