// With no port open (the device is missing): how long each tick blocks the
// window, and how long the menu takes to open when the user reaches for it
// at any moment while the timer runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "Native.h"
#include "Prog.h"
#include "SerialPort.h"
#include "Serial_port.h"
#include "support/BoxRecorder.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-40s n=%-3zu min %8.2f ms  median %8.2f ms  max %8.2f ms\n", what, samples.size(), samples.front(),
                samples[samples.size() / 2], samples.back());
}

// Opens the Options menu as a click on it would, and closes it again.
void OpenAndCloseMenu()
{
    auto* bar = WindowOf(*Form1)->findChild<QMenuBar*>();
    QAction* options = bar->actions().front();
    bar->setActiveAction(options);
    options->menu()->hide();
}

}  // namespace

int main()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application->Initialize();
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.PortsDir());
    std::filesystem::create_symlink("/nonexistent/ttyUSB0", scratch.PortsDir() / "COM1");
    BoxRecorder boxes;
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->Show();

    std::vector<double> ticks;
    for (int i = 0; i < 8; ++i) {
        const auto start = Clock::now();
        Form1->Timer1->Tick();
        ticks.push_back(Milliseconds(Clock::now() - start));
    }
    Report("tick with no port open", ticks);

    // The user's clicks come at moments unrelated to the timer's.
    std::vector<double> openings;
    std::atomic<bool> done = false;
    std::thread user([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(300, 1300);
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            const auto asked = Clock::now();
            QMetaObject::invokeMethod(qApp, [&openings, asked] {
                OpenAndCloseMenu();
                openings.push_back(Milliseconds(Clock::now() - asked));
            });
        }
        QMetaObject::invokeMethod(qApp, [&done] {
            done = true;
            QApplication::quit();
        });
    });
    QApplication::exec();
    user.join();
    Report("menu opening while the timer runs", openings);

    Form1->Close();
    delete Form2;
    delete Form1;
    return done ? 0 : 1;
}
