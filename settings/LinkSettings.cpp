#include "LinkSettings.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TLinkSettings Current;

struct Listener {
    const void* Owner;
    std::function<void()> Tell;
};
std::vector<Listener> Listeners;

int Normalised(int index, int count) { return (index >= 0 && index < count) ? index : NoSelection; }

void Changed()
{
    // A copy: a listener may stop listening while it is told.
    const std::vector<Listener> told = Listeners;
    for (const Listener& listener : told) {
        listener.Tell();
    }
}

}  // namespace

const TLinkSettings& LinkSettings = Current;

void ListenToLinkSettings(const void* owner, std::function<void()> listener)
{
    Listeners.push_back({owner, std::move(listener)});
}

void StopListeningToLinkSettings(const void* owner)
{
    std::erase_if(Listeners, [owner](const Listener& listener) { return listener.Owner == owner; });
}

void SetLinkPort(int index)
{
    Current.PortIndex = Normalised(index, PortChoiceCount);
    Changed();
}

void SetLinkRate(int index)
{
    Current.RateIndex = Normalised(index, RateChoiceCount);
    Changed();
}

void ResetLinkSettings()
{
    Current = TLinkSettings{};
    Changed();
}
