#include "pc/dos_write.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pc::dos {
namespace {

struct Outcome {
    size_t done = 0;
    int err = 0;
};

// write(2) until every byte is out, the disk is full or it fails.
Outcome WriteAll(int fd, const char* p, size_t count) {
    Outcome o;
    while (o.done < count) {
        const ssize_t n = ::write(fd, p + o.done, count - o.done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) o.err = errno;
            break;
        }
        o.done += static_cast<size_t>(n);
    }
    return o;
}

// Blocks every signal that can be blocked, for the lifetime of the object.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_{};
};

}  // namespace

size_t WriteWhole(int fd, const void* buffer, size_t count, int& err) {
    const auto* p = static_cast<const char*>(buffer);
    err = 0;
    int result[2];
    pid_t helper = -1;
    {
        // The helper starts with every signal blocked and keeps them so:
        // the door's handlers never run in it.
        SignalsBlocked blocked;
        if (::pipe2(result, O_CLOEXEC) == 0) {
            helper = ::fork();
            if (helper == 0) {
                ::setsid();  // out of the door's process group
                const Outcome o = WriteAll(fd, p, count);
                [[maybe_unused]] const ssize_t n = ::write(result[1], &o, sizeof o);
                ::_exit(0);
            }
            ::close(result[1]);
            if (helper < 0) ::close(result[0]);
        }
        if (helper < 0) {
            // No process to spare: the write goes out from here, safe at
            // least from every signal a handler could catch.
            const Outcome o = WriteAll(fd, p, count);
            if (o.done == 0) err = o.err;
            return o.done;
        }
    }
    Outcome o;
    ssize_t got = 0;
    do got = ::read(result[0], &o, sizeof o);
    while (got < 0 && errno == EINTR);
    ::close(result[0]);
    while (::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof o)) return err = EIO, 0;
    if (o.done == 0) err = o.err;
    return o.done;
}

}  // namespace pc::dos
