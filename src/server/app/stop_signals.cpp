/*
 * Turns stop signals into bytes on a pipe, so that an ordinary thread and not the signal handler
 * does the work. The first byte makes that thread call the caller's stop function; the next one
 * kills the recorded database process, if any, and ends the program. Both happen on the one
 * reading thread, so a second signal is acted on only after the stop function has returned.
 */
#include "app/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/logging/log.hpp"

namespace mervane::app {
namespace {

int stop_pipe[2] = {-1, -1};
std::atomic<pid_t> at_once_target{0};

const char* signal_name(int signo) {
    switch (signo) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal";
    }
}

// Only what a handler may do: the thread below does the rest.
extern "C" void note_stop_signal(int signo) {
    // write may change errno, which the code the signal interrupted may still be about to read.
    const int saved = errno;
    const auto b = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(stop_pipe[1], &b, 1);
    errno = saved;
}

[[noreturn]] void stop_at_once(int signo) {
    logging::logger("mervane_desktop")->warn("{} again: stopping at once", signal_name(signo));
    // Immediate shutdown: no checkpoint, but every committed write is in the
    // log the next start replays.
    if (pid_t pg = at_once_target.load(); pg > 0) ::kill(pg, SIGQUIT);
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    // Runs no destructors or exit handlers, hence the flushes above; SIGTERM (15) gives exit
    // status 143.
    std::_Exit(128 + signo);
}

}  // namespace

void on_stop_signals(std::function<void()> on_stop) {
    // The pipe must exist before the handlers are installed, since they write to it.
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    struct sigaction sa {};
    sa.sa_handler = note_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
    std::thread([on_stop = std::move(on_stop)] {
        bool first = true;
        for (;;) {
            unsigned char b = 0;
            const ssize_t n = ::read(stop_pipe[0], &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return;
            if (!first) stop_at_once(b);
            first = false;
            logging::logger("mervane_desktop")->info("{}: stopping", signal_name(b));
            if (on_stop) on_stop();
        }
    }).detach();
}

void stop_at_once_ends(pid_t postmaster) { at_once_target.store(postmaster); }

}  // namespace mervane::app
