// How the serial layer's costs grow with the number of processes on the machine: the open of a
// COM port (its checks before the open, and the close), the look for devices, and the CPU a
// port takes a minute while it waits for its device, with sleeping processes of the bench's
// own added to reach each count. Only the layer's public calls are used, so the figures follow
// whatever the layer does. Usage: process_count_bench [seconds of each CPU window, default 20]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "ComPorts.h"
#include "Prog.h"
#include "Serial_port.h"
#include "Win32.h"
#include "support/BoxRecorder.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long MachineProcesses()
{
    return std::count_if(fs::directory_iterator("/proc"), fs::directory_iterator(),
                         [](const fs::directory_entry& entry) { return std::isdigit(entry.path().filename().string()[0]); });
}

// A small process forked before Qt starts, which forks the sleepers on request: a sleeper
// copies only this process, not the bench with Qt in it.
class Sleepers {
public:
    Sleepers()
    {
        int toSpawner[2];
        int fromSpawner[2];
        if (pipe(toSpawner) != 0 || pipe(fromSpawner) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        Spawner = fork();
        if (Spawner == 0) {
            close(toSpawner[1]);
            close(fromSpawner[0]);
            Serve(toSpawner[0], fromSpawner[1]);
        }
        close(toSpawner[0]);
        close(fromSpawner[1]);
        Requests = toSpawner[1];
        Replies = fromSpawner[0];
    }
    ~Sleepers()
    {
        close(Requests);
        waitpid(Spawner, nullptr, 0);
        close(Replies);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    // Adds sleepers until the machine runs at least `total` processes; the count reached.
    long GrowTo(long total)
    {
        const long more = std::max(0L, total - MachineProcesses());
        long done = 0;
        if (write(Requests, &more, sizeof more) != sizeof more || read(Replies, &done, sizeof done) != sizeof done ||
            done != more) {
            std::fprintf(stderr, "could start only %ld of %ld sleepers\n", done, more);
        }
        return MachineProcesses();
    }

private:
    [[noreturn]] static void Serve(int requests, int replies)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<pid_t> children;
        long more = 0;
        while (read(requests, &more, sizeof more) == sizeof more) {
            long started = 0;
            for (; started < more; ++started) {
                const pid_t child = fork();
                if (child < 0) {
                    break;
                }
                if (child == 0) {
                    prctl(PR_SET_PDEATHSIG, SIGKILL);
                    for (;;) {
                        pause();
                    }
                }
                children.push_back(child);
            }
            if (write(replies, &started, sizeof started) != sizeof started) {
                break;
            }
        }
        for (const pid_t child : children) {
            kill(child, SIGKILL);
        }
        for (const pid_t child : children) {
            waitpid(child, nullptr, 0);
        }
        _exit(0);
    }

    pid_t Spawner = -1;
    int Requests = -1;
    int Replies = -1;
};

// A pseudo-terminal that a sleeping session of its own has for its controlling terminal, as a
// shell has its terminal: a port linked to it waits, refused at every retry.
class SessionTerminal {
public:
    SessionTerminal()
    {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) {
            std::perror("a pseudo-terminal for the session");
            std::exit(1);
        }
        Path = ptsname(Master);
        int ready[2];
        if (pipe(ready) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        Leader = fork();
        if (Leader == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            const int fd = setsid() < 0 ? -1 : open(Path.c_str(), O_RDWR);
            if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) {
                _exit(1);
            }
            close(ready[1]);
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char none = 0;
        if (read(ready[0], &none, 1) != 0) {
            std::fprintf(stderr, "the session did not start\n");
            std::exit(1);
        }
        close(ready[0]);
    }
    ~SessionTerminal()
    {
        kill(Leader, SIGKILL);
        waitpid(Leader, nullptr, 0);
        close(Master);
    }
    SessionTerminal(const SessionTerminal&) = delete;
    SessionTerminal& operator=(const SessionTerminal&) = delete;

    const std::string& Node() const { return Path; }

private:
    int Master = -1;
    pid_t Leader = -1;
    std::string Path;
};

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Runs `work` at least `least` times and for at least `budget`; the median time of one.
template <typename Work>
double MedianOf(int least, Clock::duration budget, Work work)
{
    std::vector<double> samples;
    const auto until = Clock::now() + budget;
    while (static_cast<int>(samples.size()) < least || Clock::now() < until) {
        const auto start = Clock::now();
        work();
        samples.push_back(Milliseconds(Clock::now() - start));
    }
    return Median(samples);
}

double ProcessCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The program's own loop and timer for `seconds`; the CPU it took, per minute.
double CpuPerMinute(int seconds)
{
    const double before = ProcessCpuMilliseconds();
    QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
    QApplication::exec();
    return (ProcessCpuMilliseconds() - before) * 60.0 / seconds;
}

struct Row {
    long Processes;
    double Open;
    double RawOpen;
    double Refused;
    double InSession;
    double Look;
};

// Least-squares slope of `value` against the process count, per 1,000 processes.
template <typename Value>
double GrowthPerThousand(const std::vector<Row>& rows, Value value)
{
    double meanX = 0;
    double meanY = 0;
    for (const auto& row : rows) {
        meanX += row.Processes;
        meanY += value(row);
    }
    meanX /= rows.size();
    meanY /= rows.size();
    double covariance = 0;
    double variance = 0;
    for (const auto& row : rows) {
        covariance += (row.Processes - meanX) * (value(row) - meanY);
        variance += (row.Processes - meanX) * (row.Processes - meanX);
    }
    return variance > 0 ? covariance / variance * 1000.0 : 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int cpuSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Sleepers sleepers;
    const SessionTerminal session;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application->Initialize();
    const ScratchDir scratch;
    fs::create_directories(scratch.PortsDir());

    // COM2: a free pseudo-terminal for the opens. COM1: the program's port, waiting for a
    // device that is unplugged, one another program holds, or a session's terminal.
    const PtyPort measured(scratch.PortsDir(), "COM2");
    const PtyPort waitedFor(scratch.path(), "held");
    const std::string heldPath = fs::canonical(ttyname(waitedFor.Slave())).string();
    const int holder = open(heldPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (holder < 0 || flock(holder, LOCK_EX | LOCK_NB) != 0) {
        std::perror("holding the waited-for port");
        return 1;
    }
    const fs::path com1 = scratch.PortsDir() / "COM1";
    const auto pointCom1 = [&com1](const fs::path& target) {
        fs::remove(com1);
        fs::create_symlink(target, com1);
    };
    pointCom1(scratch.path() / "unplugged");

    const BoxRecorder boxes;
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->Show();

    // The first turns of the loop also finish the start; they are not a waiting port's.
    CpuPerMinute(2);
    const std::string rawPath = fs::canonical(ttyname(measured.Slave())).string();
    std::vector<Row> rows;
    std::printf("%10s %18s %16s %16s %16s %16s %16s\n", "processes", "CreateFileA+Close", "open+close", "the checks",
                "refused (held)", "refused (session)", "one look");
    for (const long level : {200L, 1000L, 4000L, 10000L}) {
        Row row{sleepers.GrowTo(level), 0, 0, 0, 0, 0};
        row.Open = MedianOf(50, std::chrono::seconds(3), [] {
            const HANDLE port = CreateFileA("COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (port == INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "COM2 did not open\n");
                std::exit(1);
            }
            CloseHandle(port);
        });
        row.RawOpen = MedianOf(50, std::chrono::seconds(1), [&rawPath] {
            close(open(rawPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        });
        pointCom1(heldPath);
        row.Refused = MedianOf(20, std::chrono::seconds(1), [] {
            if (CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr) !=
                INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "a port held elsewhere opened\n");
                std::exit(1);
            }
        });
        // The first finds the session by reading every process; the later ones, as a waiting
        // port's retries are, ask the process found.
        pointCom1(session.Node());
        row.InSession = MedianOf(20, std::chrono::seconds(1), [] {
            if (CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr) !=
                INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "a session's terminal opened\n");
                std::exit(1);
            }
        });
        // Within a second of the last look a look does nothing, so each waits past it.
        std::vector<double> looks;
        for (int look = 0; look < 5; ++look) {
            usleep(1100 * 1000);
            const auto start = Clock::now();
            FindComPorts();
            looks.push_back(Milliseconds(Clock::now() - start));
        }
        row.Look = Median(looks);
        std::printf("%10ld %15.3f ms %13.3f ms %13.3f ms %13.3f ms %13.3f ms %13.3f ms\n", row.Processes, row.Open,
                    row.RawOpen, row.Open - row.RawOpen, row.Refused, row.InSession, row.Look);
        std::fflush(stdout);
        rows.push_back(row);

        if (level == 200 || level == 4000) {
            pointCom1(scratch.path() / "unplugged");
            const double unplugged = CpuPerMinute(cpuSeconds);
            pointCom1(heldPath);
            const double held = CpuPerMinute(cpuSeconds);
            pointCom1(session.Node());
            const double inSession = CpuPerMinute(cpuSeconds);
            std::printf("%10ld waiting port, CPU a minute: unplugged %.1f ms (%.3f %% of a core), "
                        "held elsewhere %.1f ms (%.3f %%), a session's terminal %.1f ms (%.3f %%)\n",
                        MachineProcesses(), unplugged, unplugged / 600.0, held, held / 600.0, inSession,
                        inSession / 600.0);
            std::fflush(stdout);
        }
    }
    std::printf("growth per 1,000 processes: CreateFileA+Close %+.3f ms, the checks %+.3f ms, refused %+.3f ms, "
                "refused (session) %+.3f ms, one look %+.3f ms\n",
                GrowthPerThousand(rows, [](const Row& r) { return r.Open; }),
                GrowthPerThousand(rows, [](const Row& r) { return r.Open - r.RawOpen; }),
                GrowthPerThousand(rows, [](const Row& r) { return r.Refused; }),
                GrowthPerThousand(rows, [](const Row& r) { return r.InSession; }),
                GrowthPerThousand(rows, [](const Row& r) { return r.Look; }));

    Form1->Close();
    delete Form2;
    delete Form1;
    close(holder);
    return 0;
}
