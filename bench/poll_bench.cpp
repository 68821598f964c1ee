// How long one poll takes against a thermometer that answers at once, and
// how long one wait for input takes when nothing comes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ConfigFile.h"
#include "Forms.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Thermometer.h"
#include "support/OneShotThermometer.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (const double s : samples) {
        sum += s;
    }
    std::printf("%-34s n=%-3zu min %7.2f ms  median %7.2f ms  max %7.2f ms  mean %7.2f ms\n", what, samples.size(),
                samples.front(), samples[samples.size() / 2], samples.back(),
                sum / static_cast<double>(samples.size()));
}

}  // namespace

int main()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application->Initialize();
    ScratchDir scratch;
    PtyPort port(scratch.PortsDir(), "COM1");
    Application->CreateForm(Form1);
    OpenPort();

    std::vector<double> polls;
    for (int i = 0; i < 40; ++i) {
        OneShotThermometer thermometer(port.Master(), "23.5\r\n");
        const auto start = Clock::now();
        PollThermometer();
        polls.push_back(Milliseconds(Clock::now() - start));
    }
    Report("poll, immediate answer", polls);

    std::vector<double> waits;
    for (int i = 0; i < 5; ++i) {
        CommStatus.cbInQue = 0;
        PurgeComm(PortHandle, PURGE_RXCLEAR);
        const auto start = Clock::now();
        WaitForInput();
        waits.push_back(Milliseconds(Clock::now() - start));
    }
    Report("one wait, no answer (100 x 3 ms)", waits);

    ClosePort();
    delete Form1;
    return 0;
}
