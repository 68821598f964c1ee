// Plays the thermometer from the test's side of a pseudo-terminal: answers
// the first "t" it reads, after a delay, on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

class OneShotThermometer {
public:
    OneShotThermometer(int master, std::string reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : Worker([this, master, reply = std::move(reply), delay] { Run(master, reply, delay); })
    {
    }
    ~OneShotThermometer()
    {
        Stop = true;
        Worker.join();
    }
    OneShotThermometer(const OneShotThermometer&) = delete;
    OneShotThermometer& operator=(const OneShotThermometer&) = delete;

private:
    void Run(int master, const std::string& reply, std::chrono::milliseconds delay)
    {
        while (!Stop) {
            pollfd watch{master, POLLIN, 0};
            if (poll(&watch, 1, 10) <= 0) {
                continue;
            }
            char byte = 0;
            if (read(master, &byte, 1) == 1 && byte == 't') {
                std::this_thread::sleep_for(delay);
                if (write(master, reply.data(), reply.size()) < 0) {
                    return;
                }
                return;
            }
        }
    }

    std::atomic<bool> Stop{false};
    std::thread Worker;
};
