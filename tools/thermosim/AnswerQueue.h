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
    void Push(const std::string& bytes, Instant due, std::optional<std::chrono::milliseconds> split);

    std::optional<Instant> NextDue() const;
    // The unsent bytes of the first piece if it is due at now, else empty.
    std::string_view Ready(Instant now) const;
    void Consume(std::size_t count);

private:
    struct Piece {
        Instant Due;
        std::string Bytes;
    };
    std::deque<Piece> Pieces;
    std::size_t SentOfFront = 0;
};

}  // namespace thermosim
