#include "AnswerQueue.h"

namespace thermosim {

void AnswerQueue::push(const std::string& bytes, Instant due, std::optional<std::chrono::milliseconds> split)
{
    if (bytes.empty()) return;
    if (!split || bytes.size() < 2) {
        pieces_.push_back({due, bytes});
        return;
    }
    const std::size_t half = bytes.size() / 2;
    pieces_.push_back({due, bytes.substr(0, half)});
    pieces_.push_back({due + *split, bytes.substr(half)});
}

std::optional<Instant> AnswerQueue::nextDue() const
{
    if (pieces_.empty()) return std::nullopt;
    return pieces_.front().due;
}

std::string_view AnswerQueue::ready(Instant now) const
{
    if (pieces_.empty() || pieces_.front().due > now) return {};
    return std::string_view(pieces_.front().bytes).substr(sentOfFront_);
}

void AnswerQueue::consume(std::size_t count)
{
    sentOfFront_ += count;
    if (!pieces_.empty() && sentOfFront_ >= pieces_.front().bytes.size()) {
        pieces_.pop_front();
        sentOfFront_ = 0;
    }
}

}  // namespace thermosim
