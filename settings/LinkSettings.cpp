#include "LinkSettings.h"

namespace {

TLinkSettings Current;

int Normalised(int index, int count) { return (index >= 0 && index < count) ? index : NoSelection; }

void Changed()
{
    if (OnLinkSettingsChange) {
        OnLinkSettingsChange();
    }
}

}  // namespace

const TLinkSettings& LinkSettings = Current;
std::function<void()> OnLinkSettingsChange;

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
