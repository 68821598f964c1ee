// Translation between a DCB and the termios settings of a raw serial line.
#pragma once

#include <termios.h>

#include "Win32.h"

// Makes settings a raw 8-bit-clean line with the DCB's rate, framing and flow control.
// False, with settings untouched, when the DCB asks for something the line cannot do.
bool DcbToTermios(const DCB& dcb, termios& settings);

// Fills the DCB fields the settings determine; dtrControl and rtsControl are the modem line
// states, as the caller knows them. Leaves every other field as it is.
void TermiosToDcb(const termios& settings, DWORD dtrControl, DWORD rtsControl, DCB& dcb);
