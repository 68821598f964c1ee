// Answers waiting for their send time. A serial line sends one byte after
// another, so pieces leave strictly in order even if a later one is due.
#pragma once

#include "Clock.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace thermosim {

class AnswerQueue {
public:
    // With split, the second half is due split after the first.
    void push(const std::string& bytes, Instant due, std::optional<std::chrono::milliseconds> split);

    std::optional<Instant> nextDue() const;
    // The unsent bytes of the first piece if it is due at now, else empty.
    std::string_view ready(Instant now) const;
    void consume(std::size_t count);

private:
    struct Piece {
        Instant due;
        std::string bytes;
    };
    std::deque<Piece> pieces_;
    std::size_t sentOfFront_ = 0;
};

}  // namespace thermosim
