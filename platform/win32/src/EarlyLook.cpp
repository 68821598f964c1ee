#include "EarlyLook.h"

#include <system_error>
#include <thread>

#include "ComPorts.h"
#include "DeviceSource.h"
#include "TerminalUse.h"
#include "Win32.h"

namespace {

// Joined at exit at the latest, before the layer's other state is gone: made after it.
struct Look {
    std::thread Worker;
    ~Look()
    {
        if (Worker.joinable()) {
            Worker.join();
        }
    }
};

Look& Early()
{
    static Look look;
    return look;
}

}  // namespace

void StartEarlyPortLook()
{
    // The device source is made here, before the look, so that it outlives the look's join at
    // exit.
    CurrentDeviceSource();
    Look& look = Early();
    if (look.Worker.joinable()) {
        return;
    }
    try {
        look.Worker = std::thread([] {
            FindComPorts();
            ScanTerminalsEarly();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first open looks for itself.
    }
}

void AwaitEarlyPortLook()
{
    Look& look = Early();
    if (look.Worker.joinable()) {
        look.Worker.join();
    }
}
