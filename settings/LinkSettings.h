// The two link choices the program remembers between runs: which port and
// which rate, each an index into the link's tables or -1 for no selection.
#pragma once

#include <functional>

constexpr int PortChoiceCount = 8;
constexpr int RateChoiceCount = 3;
constexpr int NoSelection = -1;

struct TLinkSettings {
    int PortIndex = 0;
    int RateIndex = 1;
};

extern const TLinkSettings& LinkSettings;

// An index that names no entry becomes NoSelection.
void SetLinkPort(int index);
void SetLinkRate(int index);
void ResetLinkSettings();

// Lets others follow every change made here, as the dialog's lists do; each
// listener is told in the order it was added, and named by its owner.
void ListenToLinkSettings(const void* owner, std::function<void()> listener);
void StopListeningToLinkSettings(const void* owner);
