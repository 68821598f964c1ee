// The look for devices and the terminal scan, run while the windows start.
#pragma once

// Waits for the look StartEarlyPortLook began, if any, so its results are complete.
void AwaitEarlyPortLook();
