// Other serial programs are kept off an open port, and it off theirs, by flock, the tty's
// exclusive flag and UUCP lock files; on real pseudo-terminals, with a scratch lock folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "ComPorts.h"
#include "LockFile.h"
#include "ProcessScan.h"
#include "TerminalUse.h"
#include "Win32.h"
#include "support/Files.h"
#include "support/LockFolder.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string PidText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string BinaryPid(pid_t pid)
{
    const int value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Users no test process runs as: the one to become, another one's processes to be seen.
constexpr uid_t Stranger = 65533;
constexpr uid_t Nobody = 65534;

bool BecomeUser(uid_t user) { return ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0; }

// A process that stays alive until the test is done with it; given a tty, it leads a session
// of its own with the tty as its controlling terminal, as a shell or a getty does. Given a
// user, it then runs as that user.
class SleepingChild {
public:
    explicit SleepingChild(const std::string& terminal = {}, std::optional<uid_t> user = {})
    {
        int ready[2] = {-1, -1};
        EXPECT_EQ(::pipe(ready), 0);
        Pid = ::fork();
        if (Pid == 0) {
            ::close(ready[0]);
            if (!terminal.empty()) {
                ::setsid();
                const int fd = ::open(terminal.c_str(), O_RDWR);
                if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) {
                    ::_exit(1);
                }
            }
            if (user && !BecomeUser(*user)) {
                ::_exit(1);
            }
            ::close(ready[1]);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char none = 0;
        EXPECT_EQ(::read(ready[0], &none, 1), 0) << "the child is not ready";
        ::close(ready[0]);
    }
    bool Running() const { return Pid > 0 && ::waitpid(Pid, nullptr, WNOHANG) == 0; }
    ~SleepingChild()
    {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    pid_t pid() const { return Pid; }

private:
    pid_t Pid = -1;
};

// The PID of a process that has ended and been reaped.
pid_t DeadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A check's answers in a process of its own: yes, no, or that this machine did not allow a
// step (errno then says which).
constexpr int Yes = 0;
constexpr int No = 1;
constexpr int Lacking = 2;

int Answer(bool yes) { return yes ? Yes : No; }

// What `check` gave in a process of its own (as another user, in namespaces of its own);
// nullopt with `lacking` telling what the machine did not allow.
std::optional<bool> InChild(const std::function<int()>& check, std::string& lacking)
{
    int report[2] = {-1, -1};
    EXPECT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const int result = check();
        if (result == Lacking) {
            const std::string why = std::strerror(errno);
            (void)!::write(report[1], why.data(), why.size());
        }
        ::_exit(result);
    }
    ::close(report[1]);
    char why[256] = {};
    (void)!::read(report[0], why, sizeof why - 1);
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == Yes || WEXITSTATUS(status) == No)) {
        return WEXITSTATUS(status) == Yes;
    }
    lacking = WIFEXITED(status) && WEXITSTATUS(status) == Lacking ? why : "the check did not end";
    return std::nullopt;
}

long FilesIn(const fs::path& folder) { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); }

bool ExclusiveFlag(int fd)
{
    int exclusive = 0;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
}

// Whether any other open file description could flock the device now.
bool FlockFree(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class PortLockTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (PortHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(PortHandle);
        }
    }

    // Named here, not by the layer's own function, so the names other programs look for are pinned.
    static fs::path LockFor(const std::string& folder, const std::string& device)
    {
        std::string name = device.substr(std::strlen("/dev/"));
        name.replace(name.find('/'), 1, "_");
        return fs::path(folder) / ("LCK.." + name);
    }

    std::string Device() const { return ::ttyname(Pty.Slave()); }
    fs::path Lock() const { return LockFor(LockDir, Device()); }

    ScratchDir Dir;
    PtyPort Pty{Dir.PortsDir(), "COM1"};
    std::string LockDir = (Dir.path() / "lock").string();
    ScopedLockFolder LockFolder{LockDir};
    HANDLE PortHandle = INVALID_HANDLE_VALUE;
};

TEST(LockFileNameTest, NamesTheDeviceBelowDev)
{
    const struct {
        const char* device;
        const char* lock;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},     {"/dev/ttyS3", "LCK..ttyS3"},     {"/dev/pts/5", "LCK..pts_5"},
        {"/dev/usb/tts/0", "LCK..usb_tts_0"}, {"/srv/tty/ttyV0", "LCK..ttyV0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(LockFileName(c.device), c.lock);
    }
}

TEST_F(PortLockTest, HolderByAnyConventionKeepsThePortShut)
{
    int otherFd = -1;
    std::optional<SleepingChild> owner;
    const struct {
        const char* what;
        std::function<void()> take;
        std::function<bool()> stillHeld;
        std::function<void()> release;
        long filesInLockFolder;
    } holders[] = {
        {"flock on another open file description",
         [&] {
             otherFd = ::open(Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             ASSERT_EQ(::flock(otherFd, LOCK_EX | LOCK_NB), 0);
         },
         [&] { return !FlockFree(Device()); }, [&] { ::close(otherFd); }, 0},
        // As root the flag does not refuse the open itself; the layer must ask for it.
        // Only an open finds this holder, so a quiet retry waits; the user's own open does not.
        {"exclusive flag set through another descriptor", [&] { ASSERT_EQ(::ioctl(Pty.Slave(), TIOCEXCL), 0); },
         [&] { return ExclusiveFlag(Pty.Slave()); },
         [&] {
             ::ioctl(Pty.Slave(), TIOCNXCL);
             ForgetPortRefusals();
         },
         0},
        {"a session's controlling terminal",
         [&] { owner.emplace(Device()); },
         [&] { return owner->Running(); },
         [&] { owner.reset(); }, 0},
        {"lock file of another live process",
         [&] {
             owner.emplace();
             WriteBytes(Lock(), PidText(owner->pid()));
         },
         [&] { return ReadBytes(Lock()) == PidText(owner->pid()); },
         [&] {
             owner.reset();
             fs::remove(Lock());
         },
         1},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        holder.take();
        EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(holder.stillHeld());
        // The loser left nothing of its own behind.
        EXPECT_EQ(FilesIn(LockDir), holder.filesInLockFolder);
        holder.release();

        PortHandle = OpenPort("COM1");
        EXPECT_NE(PortHandle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(PortHandle));
        PortHandle = INVALID_HANDLE_VALUE;
    }
}

// Counts the opens of a device node.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& node) : Watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(Watch, 0);
        EXPECT_GE(::inotify_add_watch(Watch, node.c_str(), IN_OPEN), 0);
    }
    ~OpenWatch() { ::close(Watch); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Opens since the last call. Like events queued unread are merged into one, so call it
    // after each open that is to be counted.
    int Opens()
    {
        alignas(inotify_event) char events[4096];
        int opens = 0;
        ssize_t got = 0;
        while ((got = ::read(Watch, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(events + at)->len)) {
                ++opens;
            }
        }
        return opens;
    }

private:
    int Watch;
};

// An open alone raises a modem's control lines, a reset for many devices: a port another
// program holds is left unopened wherever the kernel tells so, at every quiet retry.
TEST_F(PortLockTest, APortHeldByAnotherProgramIsNotEvenOpened)
{
    constexpr int Retries = 10;
    int flockFd = -1;
    std::optional<SleepingChild> owner;
    const struct {
        const char* what;
        std::function<void()> take;
        std::function<void()> release;
    } holders[] = {
        {"lock file",
         [&] {
             owner.emplace();
             WriteBytes(Lock(), PidText(owner->pid()));
         },
         [&] {
             fs::remove(Lock());
             owner.reset();
         }},
        {"flock alone",
         [&] {
             flockFd = ::open(Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             ASSERT_EQ(::flock(flockFd, LOCK_EX | LOCK_NB), 0);
         },
         [&] { ::close(flockFd); }},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        holder.take();
        OpenWatch watch(Device());
        int opens = 0;
        for (int retry = 0; retry < Retries; ++retry) {
            EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
            opens += watch.Opens();
        }
        EXPECT_EQ(opens, 0);
        holder.release();
        PortHandle = OpenPort("COM1");
        ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(watch.Opens(), 1) << "the watch sees opens";
        EXPECT_TRUE(CloseHandle(PortHandle));
        PortHandle = INVALID_HANDLE_VALUE;
    }
}

// The exclusive flag alone is seen only by opening (as root, the open succeeds and the flag is
// asked): then the device is tried far less often than each second's retry, until the user asks.
TEST_F(PortLockTest, APortOnlyAnOpenFindsHeldIsTriedSeldom)
{
    ASSERT_EQ(::ioctl(Pty.Slave(), TIOCEXCL), 0);
    // A user's open is refused before it reaches the driver (EBUSY), and no watch sees it.
    const int seen = ::geteuid() == 0 ? 1 : 0;
    OpenWatch watch(Device());
    int opens = 0;
    for (int retry = 0; retry < 10; ++retry) {
        EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
        opens += watch.Opens();
    }
    EXPECT_EQ(opens, seen);

    ForgetPortRefusals();
    EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(watch.Opens(), seen) << "the user's open tries at once";
    ::ioctl(Pty.Slave(), TIOCNXCL);
}

TEST_F(PortLockTest, ExistingLockFileIsRespectedUnlessItsOwnerIsDead)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    const SleepingChild live;
    const pid_t dead = DeadPid();
    // Running since the machine started, before any lock written here.
    const std::string init = "1";
    const std::string livePid = std::to_string(live.pid());
    const struct {
        const char* what;
        std::string content;
        seconds age;
        bool opens;
    } cases[] = {
        {"live PID as four binary bytes", BinaryPid(live.pid()), {}, false},
        {"live PID unpadded", livePid + "\n", {}, false},
        // Read as other programs read them: the first number, whatever is around it; old
        // enough that a lock with no number read would be taken for a stale one.
        {"live PID, then program and user", init + " minicom root\n", minutes(1), false},
        {"live PID after a tab", "\t" + init + "\n", minutes(1), false},
        {"live PID after blanks and LF", "  \n " + init, minutes(1), false},
        {"dead PID, then program and user", std::to_string(dead) + " minicom root\n", {}, true},
        // Perhaps being written this moment.
        {"empty", "", {}, false},
        {"not a PID", "modem\n", {}, false},
        {"not a PID, four bytes long", "mdm\n", {}, false},
        // Left by a program that died before it wrote its number.
        {"empty for a minute", "", minutes(1), true},
        {"not a PID for a minute", "modem\n", minutes(1), true},
        {"empty, dated an hour ahead", "", -hours(1), true},
        {"dead PID", PidText(dead), {}, true},
        {"dead PID unpadded, no LF", std::to_string(dead), {}, true},
        {"dead PID as four binary bytes", BinaryPid(dead), {}, true},
        // A number that lives on is respected however old its lock...
        {"live PID older than its lock, lock a minute old", init + "\n", minutes(1), false},
        {"live PID, lock dated an hour ahead", livePid + "\n", -hours(1), false},
        // ...unless its process started after the lock was written: the PID was reused.
        {"PID reused by a process started after the lock", PidText(live.pid()), minutes(1), true},
        // An earlier run of ours whose PID we have now; we hold no port.
        {"our own PID", PidText(::getpid()), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Lock(), c.content);
        if (c.age != seconds()) {
            fs::last_write_time(Lock(), fs::file_time_type::clock::now() - c.age);
        }
        PortHandle = OpenPort("COM1");
        EXPECT_EQ(PortHandle != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(ReadBytes(Lock()), c.opens ? PidText(::getpid()) : c.content);
        if (PortHandle != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(PortHandle));
            PortHandle = INVALID_HANDLE_VALUE;
        }
        fs::remove(Lock());
    }
}

// Another port of ours has the device: our own lock holds then, and only then.
TEST_F(PortLockTest, OurOwnLockHoldsWhileWeTookIt)
{
    const std::optional<std::string> taken = TakeLockFile(Device());
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(LockFileHeld(Device()));
    EXPECT_FALSE(TakeLockFile(Device()).has_value());
    DropLockFile(*taken);
    EXPECT_FALSE(fs::exists(Lock()));

    // The same text, written by an earlier run that had our PID.
    WriteBytes(Lock(), PidText(::getpid()));
    EXPECT_FALSE(LockFileHeld(Device()));
}

// A lock whose owner runs as another user: signalling it is refused (EPERM), and it is alive.
TEST_F(PortLockTest, ALockOfAnotherUsersLiveProcessHolds)
{
    std::optional<SleepingChild> owner;
    pid_t ownerPid = 1;
    if (::geteuid() == 0) {
        owner.emplace(std::string(), Nobody);
        ownerPid = owner->pid();
        // The check runs as a third user, to whom the owner is another's.
        fs::permissions(Dir.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    } else {
        struct stat init {};
        if (::stat("/proc/1", &init) != 0 || init.st_uid == ::geteuid()) {
            GTEST_SKIP() << "no process of another user is seen here";
        }
    }
    WriteBytes(Lock(), std::to_string(ownerPid) + "\n");
    const std::string device = Device();
    std::string lacking;
    const std::optional<bool> held = InChild(
        [&] {
            if (::geteuid() == 0 && !BecomeUser(Stranger)) {
                return Lacking;
            }
            errno = 0;
            const bool signalRefused = ::kill(ownerPid, 0) != 0 && errno == EPERM;
            return signalRefused ? Answer(LockFileHeld(device)) : Lacking;
        },
        lacking);
    if (!held.has_value()) {
        GTEST_SKIP() << "cannot look as another user: " << lacking;
    }
    EXPECT_TRUE(*held);
}

TEST_F(PortLockTest, OpenPortHoldsAllThreeUntilClosed)
{
    PortHandle = OpenPort("COM1");
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadBytes(Lock()), PidText(::getpid()));
    struct stat info {};
    ASSERT_EQ(::stat(Lock().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(ExclusiveFlag(Pty.Slave()));
    EXPECT_FALSE(FlockFree(Device()));
    // No temporary file is left beside the lock.
    EXPECT_EQ(FilesIn(LockDir), 1);

    // A refused second open gives back nothing of the first's.
    EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadBytes(Lock()), PidText(::getpid()));
    EXPECT_TRUE(ExclusiveFlag(Pty.Slave()));

    EXPECT_TRUE(CloseHandle(PortHandle));
    PortHandle = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(fs::exists(Lock()));
    EXPECT_FALSE(ExclusiveFlag(Pty.Slave()));
    EXPECT_TRUE(FlockFree(Device()));
}

TEST_F(PortLockTest, CloseRemovesTheLockAlsoWhenTheDeviceHasGone)
{
    const struct {
        const char* what;
        std::function<void(PtyPort&)> vanish;
    } cases[] = {
        {"other end hung up", [](PtyPort& pty) { pty.CloseMaster(); }},
        {"link removed", [this](PtyPort&) { fs::remove(Dir.PortsDir() / "COM2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPort pty(Dir.PortsDir(), "COM2");
        const fs::path lock = LockFor(LockDir, ::ttyname(pty.Slave()));
        const HANDLE handle = OpenPort("COM2");
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(fs::exists(lock));
        c.vanish(pty);
        EXPECT_TRUE(CloseHandle(handle));
        EXPECT_FALSE(fs::exists(lock));
    }
}

TEST_F(PortLockTest, LockFolderThatTakesNoLockLetsThePortOpen)
{
    const fs::path plain = Dir.path() / "plain";
    WriteBytes(plain, "x");
    const struct {
        const char* what;
        fs::path folder;
    } cases[] = {
        {"missing", Dir.path() / "missing"},
        {"a file, not a folder", plain},
        // Not writable even for root, as tests here often run.
        {"read-only file system", "/proc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLockFolder(c.folder.string());
        PortHandle = OpenPort("COM1");
        ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(ExclusiveFlag(Pty.Slave()));
        EXPECT_TRUE(CloseHandle(PortHandle));
        PortHandle = INVALID_HANDLE_VALUE;
    }
    EXPECT_FALSE(fs::exists(Dir.path() / "missing"));
    EXPECT_EQ(ReadBytes(plain), "x");
}

// The usual set-up for a USB adapter: COMn links to its by-id name, itself a link to the device.
TEST_F(PortLockTest, LinkToLinkOpensTheDeviceAndLocksItByItsOwnName)
{
    const fs::path byId = Dir.path() / "serial/by-id";
    fs::create_directories(byId);
    const fs::path stable = byId / "usb-Thermo_Probe_0042-if00-port0";
    fs::create_symlink(fs::relative(Device(), byId), stable);
    fs::create_symlink(stable, Dir.PortsDir() / "COM2");

    PortHandle = OpenPort("COM2");
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadBytes(Lock()), PidText(::getpid()));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(PortHandle, "t", 1, &written, nullptr));
    EXPECT_EQ(Pty.ReceiveCount(1), "t");
    // COM1 reaches the same device by its direct link.
    EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
}

// A program killed while the other end of its pseudo-terminal stayed open leaves the exclusive
// flag set with no descriptor behind it, and no lock or flock names a holder.
TEST_F(PortLockTest, AnExclusiveFlagLeftByAnEndedProgramIsClearedOrReported)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const int ended = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::ioctl(ended, TIOCEXCL), 0);
    ::close(ended);
    fs::create_symlink(slave, Dir.PortsDir() / "COM3");

    PortHandle = OpenPort("COM3");
    if (::geteuid() == 0) {
        EXPECT_NE(PortHandle, INVALID_HANDLE_VALUE) << "root clears a flag no one stands behind";
        EXPECT_FALSE(ComPortHeldByFlagOnly("COM3"));
    } else {
        EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(ComPortHeldByFlagOnly("COM3")) << "for the dialog to say";
        EXPECT_NE(DescribeComPort("COM3").find("exclusive flag"), std::string::npos) << DescribeComPort("COM3");
    }
    EXPECT_FALSE(ComPortHeldByFlagOnly("COM1"));
    if (PortHandle != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(PortHandle));
        PortHandle = INVALID_HANDLE_VALUE;
    }
    ::close(master);
}

// A virtual console none of the machine's sessions uses, for a real tty (not a pseudo-terminal)
// a child can make its controlling terminal; empty when there is none to open.
std::string FreeConsole()
{
    for (int number = 63; number > 40; --number) {
        const std::string console = "/dev/tty" + std::to_string(number);
        const int fd = ::open(console.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && !IsControllingTerminal(console)) {
            ::close(fd);
            return console;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return {};
}

// The node of a virtual console that is the controlling terminal of another user's process
// whose descriptors this one cannot read, as a getty's on a desktop machine; empty when none.
std::string OtherUsersConsole()
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        struct stat process {};
        if (pid[0] < '1' || pid[0] > '9' || ::stat(entry.path().c_str(), &process) != 0 ||
            process.st_uid == ::geteuid() || ::access((entry.path() / "fd").c_str(), R_OK) == 0) {
            continue;
        }
        const std::string stat = ReadBytes(entry.path() / "stat");
        const std::size_t end = stat.rfind(')');
        unsigned long terminal = 0;
        if (end == std::string::npos ||
            std::sscanf(stat.c_str() + end + 1, " %*c %*d %*d %*d %lu", &terminal) != 1) {
            continue;
        }
        // Major 4, minors 1-63: the virtual consoles tty1..tty63.
        const unsigned long major = (terminal >> 8) & 0xfff;
        const unsigned long minor = (terminal & 0xff) | ((terminal >> 12) & 0xfff00);
        if (major == 4 && minor >= 1 && minor < 64) {
            return "/dev/tty" + std::to_string(minor);
        }
    }
    return {};
}

// A session's terminal is found by its device number, whoever holds it and however they reach
// it: another node of the same tty (a container's own /dev), another user's process whose
// descriptors cannot be read.
TEST(ControllingTerminalTest, AHolderCountsWhateverNodeOrUserItHas)
{
    if (::geteuid() != 0) {
        // A user can make neither; another user's session on a console, if the machine has
        // one, must still count.
        const std::string console = OtherUsersConsole();
        if (console.empty()) {
            GTEST_SKIP() << "no other user's session on a virtual console whose descriptors are closed to us";
        }
        EXPECT_TRUE(IsControllingTerminal(console)) << console;
        return;
    }
    const std::string console = FreeConsole();
    if (console.empty()) {
        GTEST_SKIP() << "no virtual console opens here";
    }
    const ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    struct stat real {};
    ASSERT_EQ(::stat(console.c_str(), &real), 0);
    const std::string otherNode = (dir.path() / "ttyS7").string();
    ASSERT_EQ(::mknod(otherNode.c_str(), S_IFCHR | 0600, real.st_rdev), 0);

    const struct {
        const char* what;
        std::optional<uid_t> holderUser;
        std::string checked;
        std::optional<uid_t> checker;
    } cases[] = {
        {"the holder's node", {}, console, {}},
        {"another node of the same tty", {}, otherNode, {}},
        {"held by another user, whose descriptors the checker cannot read", Nobody, console, Stranger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IsControllingTerminal(c.checked)) << "no session uses it yet";
        const SleepingChild holder(console, c.holderUser);
        std::string lacking;
        const std::optional<bool> used = InChild(
            [&] {
                if (c.checker && !BecomeUser(*c.checker)) {
                    return Lacking;
                }
                return Answer(IsControllingTerminal(c.checked));
            },
            lacking);
        ASSERT_TRUE(used.has_value()) << lacking;
        EXPECT_TRUE(*used);
    }
}

// A session whose leader took a pseudo-terminal for its controlling terminal, then left it to
// two members that hold it open and closed its own, as a shell's jobs keep a terminal.
class SessionOfTwo {
public:
    explicit SessionOfTwo(const std::string& terminal)
    {
        int report[2] = {-1, -1};
        EXPECT_EQ(::pipe(report), 0);
        Leader = ::fork();
        if (Leader == 0) {
            // Only the descriptors made here may reach the terminal, not the test's own.
            ::close(report[0]);
            ::close_range(3, report[1] - 1, 0);
            ::close_range(report[1] + 1, ~0U, 0);
            ::signal(SIGCHLD, SIG_IGN);
            const int fd = ::setsid() < 0 ? -1 : ::open(terminal.c_str(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) {
                ::_exit(1);
            }
            pid_t members[2] = {-1, -1};
            for (pid_t& member : members) {
                if ((member = ::fork()) == 0) {
                    for (;;) {
                        ::pause();
                    }
                }
            }
            ::close(fd);
            (void)!::write(report[1], members, sizeof members);
            for (;;) {
                ::pause();
            }
        }
        ::close(report[1]);
        EXPECT_EQ(::read(report[0], Members, sizeof Members), static_cast<ssize_t>(sizeof Members))
            << "the session did not start";
        ::close(report[0]);
    }
    ~SessionOfTwo()
    {
        ::kill(-Leader, SIGKILL);
        ::waitpid(Leader, nullptr, 0);
    }
    SessionOfTwo(const SessionOfTwo&) = delete;
    SessionOfTwo& operator=(const SessionOfTwo&) = delete;

    // Ends the member with the lower or the higher number, and waits until it is gone.
    void EndMember(bool lower)
    {
        const pid_t member = lower ? std::min(Members[0], Members[1]) : std::max(Members[0], Members[1]);
        ::kill(member, SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::kill(member, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            ::usleep(1000);
        }
    }

private:
    pid_t Leader = -1;
    pid_t Members[2] = {-1, -1};
};

// A port's retries on a session's terminal ask the process found using it, not every process,
// for as long as it does; then every process is read again, and another member still counts.
TEST(ControllingTerminalTest, RetriesAskTheProcessFoundUntilItLetsTheTerminalGo)
{
    const ScratchDir dir;
    const PtyPort pty(dir.PortsDir(), "COM1");
    const std::string terminal = ::ttyname(pty.Slave());
    SessionOfTwo session(terminal);
    const unsigned long scans = TerminalScans();
    EXPECT_TRUE(IsControllingTerminal(terminal));
    EXPECT_TRUE(IsControllingTerminal(terminal));
    EXPECT_EQ(TerminalScans(), scans + 1) << "the retry asks the member found";
    // /proc lists processes by number: the member found first is the lower.
    session.EndMember(true);
    EXPECT_TRUE(IsControllingTerminal(terminal)) << "the other member still holds it";
    EXPECT_TRUE(IsControllingTerminal(terminal));
    EXPECT_EQ(TerminalScans(), scans + 2);
    session.EndMember(false);
    EXPECT_FALSE(IsControllingTerminal(terminal)) << "the leader has it for its terminal, but no longer open";
    EXPECT_EQ(TerminalScans(), scans + 3);
}

// A port this user may not open is refused before the terminal check, so a port that waits for
// a permission reads no process at its retries.
TEST(ControllingTerminalTest, APortThisUserMayNotOpenReadsNoProcess)
{
    const ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    const PtyPort pty(dir.PortsDir(), "COM1");
    const std::string terminal = ::ttyname(pty.Slave());
    const bool root = ::geteuid() == 0;
    struct stat node {};
    ASSERT_EQ(::stat(terminal.c_str(), &node), 0);
    // Root may open any node: the check runs as a stranger to it. A user takes its own rights
    // away from its own terminal.
    ASSERT_TRUE(root || ::chmod(terminal.c_str(), 0) == 0);
    std::string lacking;
    const std::optional<bool> readNone = InChild(
        [&] {
            if (root && !BecomeUser(Stranger)) {
                return Lacking;
            }
            const unsigned long scans = TerminalScans();
            return Answer(OpenPort("COM1") == INVALID_HANDLE_VALUE && TerminalScans() == scans);
        },
        lacking);
    ::chmod(terminal.c_str(), node.st_mode & 07777);
    ASSERT_TRUE(readNone.has_value()) << lacking;
    EXPECT_TRUE(*readNone);
}

// Where this process cannot see the others (a /proc with hidepid, a PID namespace of its own), a
// tty that is not a serial device is taken to be some hidden session's; a serial device still
// opens.
TEST(ControllingTerminalTest, WithProcessesHiddenOnlySerialDevicesAreFree)
{
    const ScratchDir dir;
    PtyPort pty(dir.PortsDir(), "COM1");
    const std::string terminal = ::ttyname(pty.Slave());
    const SleepingChild session(terminal);
    const bool root = ::geteuid() == 0;
    // Each in a child whose /proc is a new one, mounted after it left the machine's mounts.
    const auto hidden = [](int namespaces, const char* options, std::optional<uid_t> user, const std::function<int()>& check) {
        return [=] {
            if (::unshare(namespaces) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return Lacking;
            }
            // The first child in a new PID namespace is its init.
            const pid_t init = (namespaces & CLONE_NEWPID) != 0 ? ::fork() : 0;
            if (init > 0) {
                int status = 0;
                ::waitpid(init, &status, 0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : Lacking;
            }
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) != 0 ||
                (user && !BecomeUser(*user))) {
                ::_exit(Lacking);
            }
            ::_exit(check());
        };
    };
    const int ownNamespaces = CLONE_NEWPID | CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER);
    const struct {
        const char* what;
        bool ownNamespace;
        bool serialDevice;
        bool used;
    } cases[] = {
        {"own PID namespace, a pseudo-terminal", true, false, true},
        {"own PID namespace, a serial device", true, true, false},
        {"hidepid=2, a pseudo-terminal", false, false, true},
        {"hidepid=2, a serial device", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.ownNamespace && !root) {
            GTEST_SKIP() << "only root can mount a /proc whose hidepid hides processes from a checker";
        }
        const auto check = [&] { return Answer(TerminalInUse(terminal, c.serialDevice)); };
        std::string lacking;
        const std::optional<bool> used =
            InChild(c.ownNamespace ? hidden(ownNamespaces, nullptr, {}, check)
                                   : hidden(CLONE_NEWNS, "hidepid=2", Stranger, check),
                    lacking);
        if (!used.has_value()) {
            GTEST_SKIP() << "cannot hide processes here: " << lacking;
        }
        EXPECT_EQ(*used, c.used);
        // And seen from here, the session is found as ever.
        EXPECT_TRUE(TerminalInUse(terminal, c.serialDevice));
    }
}

}  // namespace
