// The signals that end a render: each removes the render's temporary files first, and
// none cuts the commit's moves short.
#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "output_parts.h"

namespace norva {

namespace {

// The mask before the commit held the signals back, while a signal waits behind it.
sigset_t maskBefore;
std::atomic<bool> holding{false};

void interrupted(int signal)
{
    OutputFiles::removeStagedFiles();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

sigset_t endingSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : OutputFiles::endingSignals())
        sigaddset(&set, s);
    return set;
}

}  // namespace

const std::vector<int>& OutputFiles::endingSignals()
{
    // Each ends a process by default and may be caught. Left out: the faults of the
    // process itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), and the two
    // norva ignores so their calls fail with a reason instead (SIGPIPE, SIGXFSZ).
    static const std::vector<int> signals = [] {
        std::vector<int> s{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                           SIGSTKFLT,
#endif
        };
        for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt)
            s.push_back(rt);
        return s;
    }();
    return signals;
}

void OutputFiles::handleEndingSignals()
{
    struct sigaction on {};
    on.sa_handler = interrupted;
    on.sa_mask = endingSet();  // one handler at a time
    for (int s : endingSignals()) {
        struct sigaction before {};
        ::sigaction(s, nullptr, &before);
        if (before.sa_handler != SIG_IGN)  // a render started in the background keeps ignoring it
            ::sigaction(s, &on, nullptr);
    }
}

namespace output {

// Holds the ending signals back from here to releaseSignals (or to the end of the
// commit, when none came).
void holdSignals()
{
    if (holding.exchange(true))
        return;
    const sigset_t set = endingSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
}

// After the moves: a signal that came meanwhile keeps waiting for releaseSignals; with
// none, the signals are let through at once.
void endOfMoves()
{
    sigset_t waiting;
    sigemptyset(&waiting);
    ::sigpending(&waiting);
    for (int s : OutputFiles::endingSignals())
        if (sigismember(&waiting, s) == 1)
            return;
    OutputFiles::releaseSignals();
}

SignalsBlocked::SignalsBlocked()
{
    const sigset_t set = endingSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
}

SignalsBlocked::~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace output

void OutputFiles::releaseSignals()
{
    if (holding.exchange(false))
        ::pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
}

}  // namespace norva
