// The conversation with the thermometer: the query "t", answered with the
// reading as text, and the rate command "O" plus a rate code.
#pragma once

#include "AnsiString.h"

extern AnsiString ReplyText;

// One query, wait, read and display; the display changes only when
// something arrived.
void PollThermometer();
// Returns once the command has left the port.
void SendRateCommand(int rateIndex);
