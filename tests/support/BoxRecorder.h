// Records message boxes in place of showing them.
#pragma once

#include <functional>
#include <vector>

#include "MessageBox.h"

struct RecordedBox {
    MessageBoxRequest Request;
    bool MainWindowVisible;
};

class BoxRecorder {
public:
    // `mainWindowVisible` tells, at each box, whether the main window was on screen.
    explicit BoxRecorder(std::function<bool()> mainWindowVisible = [] { return false; })
        : Visible(std::move(mainWindowVisible))
    {
        Previous = ReplaceMessageBoxHandler([this](const MessageBoxRequest& request) {
            Boxes.push_back({request, Visible()});
            if (OnBox) {
                OnBox();
            }
            return BoxResultOk;
        });
    }
    ~BoxRecorder() { ReplaceMessageBoxHandler(Previous); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<RecordedBox> Boxes;
    std::function<void()> OnBox;

private:
    std::function<bool()> Visible;
    MessageBoxHandler Previous;
};
