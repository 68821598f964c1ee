#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

namespace {

constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler writes a byte to one end of a pipe; the loop reads the other
// through a notifier.
volatile sig_atomic_t SignalPipe = -1;
int LoopPipe = -1;
// Set by the handler, on whichever thread it runs.
std::atomic<bool> Arrived = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
// Taken by the loop: the close is on its way.
bool Requested = false;

void OnStopSignal(int)
{
    const int saved = errno;
    Arrived = true;
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = write(SignalPipe, &byte, 1);
    errno = saved;
}

void Drain()
{
    char bytes[64];
    while (read(LoopPipe, bytes, sizeof bytes) > 0) {
    }
}

void OnSignalled()
{
    Drain();
    if (Requested) {
        return;
    }
    Requested = true;
    // Unlike quit(), this also ends the loops of modal windows and of a box
    // shown before the application's loop starts; loops entered while they
    // unwind return at once.
    QCoreApplication::exit(0);
}

bool InstallHandlers()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    LoopPipe = ends[0];
    SignalPipe = ends[1];
    auto* notifier = new QSocketNotifier(LoopPipe, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { OnSignalled(); });

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : StopSignals) {
        struct sigaction previous {};
        // A signal its starter ignores (nohup) stays ignored.
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(number, &action, nullptr);
        }
    }
    return true;
}

}  // namespace

void ListenForStopSignals()
{
    static const bool installed = InstallHandlers();
    if (installed) {
        Drain();
    }
    Requested = false;
    Arrived = false;
}

bool StopRequested() { return Requested; }

bool StopSignalArrived() { return Arrived; }

void RunMainLoop()
{
    if (Requested) {
        // Entering the loop clears what the early request left behind, so
        // loops after this one run normally.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
    QApplication::exec();
}
