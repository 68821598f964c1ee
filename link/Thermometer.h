// The conversation with the thermometer: the query "t", answered with the
// reading as text, and the rate command "O" plus a rate code.
#pragma once

#include "AnsiString.h"

extern AnsiString ReplyText;
// Polls in a row that received nothing, counted up to the limit at which
// the display stops claiming a live reading.
extern int SilentPolls;

// One query, wait, read and display. A device found gone is let go first and
// the display waits at once; with no port open, it first tries to reopen it.
void PollThermometer();
// What the poll does with the bytes its read left in RxBuffer and
// ReceivedCount: shows them with the unit; after three silent polls in a
// row the display waits again as at start.
void ShowReceivedReply();
// Shows "Wait" and nothing, as at start, and counts the reading as gone.
void ShowWaiting();
// Returns once the command has left the port.
void SendRateCommand(int rateIndex);
