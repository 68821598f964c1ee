// thermosim: the serial thermometer simulated on a pseudo-terminal, for
// tests, benchmarks and trying the program without the device.
#include "Clock.h"
#include "EventLog.h"
#include "Options.h"
#include "PortLink.h"
#include "Pty.h"
#include "Simulator.h"
#include "SimulatorSignals.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

// Exit status is 0 after help or a normal stop, 1 when setup or the run throws, and 2 for bad
// options.
int main(int argc, char** argv)
{
    using namespace thermosim;

    const ParseResult parsed = ParseOptions(argc, argv);
    switch (parsed.Outcome) {
        case ParseOutcome::Help:
            std::fputs(Usage, stdout);
            return 0;
        case ParseOutcome::Error:
            std::fprintf(stderr, "thermosim: %s\n(try --help)\n", parsed.Error.c_str());
            return 2;
        case ParseOutcome::Run:
            break;
    }
    const Options& options = parsed.RunOptions;

    try {
        // One start instant goes to both the log and the simulator, so their times share an
        // origin.
        const Instant start = MonotonicNow();
        EventLog log(options.LogPath, start);
        const auto pty = options.TtyPath.empty() ? std::make_unique<Pty>()
                                                 : std::make_unique<Pty>(options.TtyPath, options.Rate);
        // Before the link exists, so a stop signal never leaves it behind.
        SimulatorSignals stop;
        // Stays empty when a TTY path is given. Declared after the pty and the signals, so it is
        // destroyed before them, on a throw too.
        std::optional<PortLink> link;
        if (options.TtyPath.empty()) link.emplace(options.PortsDir, options.Name, pty->SlavePath());
        log.Started(options.Rate);
        std::printf("ready %s\n", pty->SlavePath().c_str());
        // Piped stdout is fully buffered; without the flush, a parent waiting for the ready line
        // would see nothing while Run() loops.
        std::fflush(stdout);

        Simulator simulator(options, *pty, log, start);
        simulator.Run(stop.Fd());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thermosim: %s\n", error.what());
        return 1;
    }
    return 0;
}
