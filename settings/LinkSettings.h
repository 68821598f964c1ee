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

// Lets the dialog's lists follow every change made here.
extern std::function<void()> OnLinkSettingsChange;
