// Every message box the program shows goes through here, so that tests can
// put a recorder in place of the real, modal box.
#pragma once

#include <functional>

#include "AnsiString.h"

constexpr unsigned BoxOk = 0x00;
constexpr unsigned BoxIconError = 0x10;
constexpr int BoxResultOk = 1;

struct MessageBoxRequest {
    AnsiString Text;
    AnsiString Caption;
    unsigned Style = BoxOk;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Returns the handler it replaces; an empty one puts the real box back.
MessageBoxHandler ReplaceMessageBoxHandler(MessageBoxHandler handler);

// Modal to the whole application: its windows take no input until it closes.
int ShowMessageBox(const MessageBoxRequest& request);
