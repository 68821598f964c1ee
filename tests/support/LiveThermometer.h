// Plays a thermometer that answers every "t" it reads, on a thread of its
// own, until it is destroyed or its line goes away.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

class LiveThermometer {
public:
    LiveThermometer(int master, std::string reply)
        : Worker([this, master, reply = std::move(reply)] { Run(master, reply); })
    {
    }
    ~LiveThermometer()
    {
        Stop = true;
        Worker.join();
    }
    LiveThermometer(const LiveThermometer&) = delete;
    LiveThermometer& operator=(const LiveThermometer&) = delete;

    int Queries() const { return Answered; }
    // Every byte it has read.
    std::string Heard() const
    {
        const std::lock_guard<std::mutex> hold(Lock);
        return Log;
    }

private:
    void Run(int master, const std::string& reply)
    {
        while (!Stop) {
            pollfd watch{master, POLLIN, 0};
            if (poll(&watch, 1, 10) <= 0) {
                continue;
            }
            char bytes[64];
            const ssize_t got = read(master, bytes, sizeof bytes);
            if (got <= 0) {
                return;
            }
            {
                const std::lock_guard<std::mutex> hold(Lock);
                Log.append(bytes, static_cast<std::size_t>(got));
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (bytes[i] == 't') {
                    ++Answered;
                    if (write(master, reply.data(), reply.size()) < 0) {
                        return;
                    }
                }
            }
        }
    }

    std::atomic<bool> Stop{false};
    std::atomic<int> Answered{0};
    mutable std::mutex Lock;
    std::string Log;
    std::thread Worker;
};
