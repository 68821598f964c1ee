#include "AnswerQueue.h"

namespace thermosim {

void AnswerQueue::Push(const std::string& bytes, Instant due, std::optional<std::chrono::milliseconds> split)
{
    if (bytes.empty()) return;
    if (!split || bytes.size() < 2) {
        Pieces.push_back({due, bytes});
        return;
    }
    const std::size_t half = bytes.size() / 2;
    Pieces.push_back({due, bytes.substr(0, half)});
    Pieces.push_back({due + *split, bytes.substr(half)});
}

std::optional<Instant> AnswerQueue::NextDue() const
{
    if (Pieces.empty()) return std::nullopt;
    return Pieces.front().Due;
}

std::string_view AnswerQueue::Ready(Instant now) const
{
    if (Pieces.empty() || Pieces.front().Due > now) return {};
    return std::string_view(Pieces.front().Bytes).substr(SentOfFront);
}

void AnswerQueue::Consume(std::size_t count)
{
    SentOfFront += count;
    if (!Pieces.empty() && SentOfFront >= Pieces.front().Bytes.size()) {
        Pieces.pop_front();
        SentOfFront = 0;
    }
}

}  // namespace thermosim
