#pragma once
// Descriptors that a started program must not inherit, made in one step where the system
// can (pipe2, accept4, SOCK_CLOEXEC) and with fcntl(FD_CLOEXEC) right after where it
// cannot (macOS). The fallback leaves a moment in which another thread's fork could
// inherit the descriptor; nothing here forks while such a descriptor is being made.
// POSIX only; the CMake check of cmake/PosixFeatures.cmake decides.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace carrowen::posix {

// False (with errno set) when the descriptor could not be marked; it is closed then.
inline bool mark_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0) return true;
    ::close(fd);
    return false;
}

// pipe2(fds, O_CLOEXEC); 0 on success, -1 with errno.
inline int cloexec_pipe(int fds[2]) {
#ifdef CARROWEN_HAVE_PIPE2
    return ::pipe2(fds, O_CLOEXEC);
#else
    if (::pipe(fds) != 0) return -1;
    if (!mark_cloexec(fds[0])) {
        ::close(fds[1]);
        return -1;
    }
    if (!mark_cloexec(fds[1])) {
        ::close(fds[0]);
        return -1;
    }
    return 0;
#endif
}

inline int cloexec_socket(int domain, int type, int protocol) {
#ifdef CARROWEN_HAVE_SOCK_CLOEXEC
    return ::socket(domain, type | SOCK_CLOEXEC, protocol);
#else
    const int fd = ::socket(domain, type, protocol);
    return fd < 0 || mark_cloexec(fd) ? fd : -1;
#endif
}

inline int cloexec_accept(int listener) {
#ifdef CARROWEN_HAVE_ACCEPT4
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const int fd = ::accept(listener, nullptr, nullptr);
    return fd < 0 || mark_cloexec(fd) ? fd : -1;
#endif
}

}  // namespace carrowen::posix
