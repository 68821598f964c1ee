// Timer and picture.
#pragma once

#include <memory>

#include "AnsiString.h"
#include "Classes.h"
#include "Controls.h"

// Ticks on the user-interface thread. A tick never starts while the previous
// one is still running, even if its handler runs a nested loop; missed ticks
// are not made up.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;

    bool Enabled() const { return IsEnabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return IntervalMs; }
    void SetInterval(int milliseconds);

    // What a tick does when it arrives; tests call it to tick by hand.
    void Tick();

    TNotifyEvent OnTimer;

private:
    void Restart();

    struct Native;
    std::unique_ptr<Native> Clock;
    bool IsEnabled = true;
    bool Ticking = false;
    int IntervalMs = 1000;
};

// Shows a picture from the program's resources, stretched to its size, with
// the picture's background colour transparent.
class TImage : public TControl {
public:
    explicit TImage(TComponent* Owner);

    void LoadPicture(const AnsiString& resourcePath);
};
