// Devices whose claim failed although nothing before the open told of a holder (the tty's
// exclusive flag; a flock taken since): only an open can tell again, and on real hardware each
// open raises DTR and RTS, which resets many boards, so such a device is tried seldom.
#pragma once

#include <string>

// Notes that claiming `device` failed after it was opened.
void NoteRefusal(const std::string& device);

// Whether `device` was refused so lately, and its node is still the same, that it is not to
// be opened again yet.
bool RefusedLately(const std::string& device);

// Lets every device be tried at once again: the user asked for the port.
void ForgetRefusals();
