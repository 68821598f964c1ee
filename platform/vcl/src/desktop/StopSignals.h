// SIGTERM, SIGINT and SIGHUP taken into the event loop
// as a request to close the program the way its main window's close box does.
#pragma once

// Listens from now on and forgets any earlier request. The first signal ends
// every running loop, nested ones included; later ones change nothing.
void ListenForStopSignals();
bool StopRequested();
// True from the moment a stop signal arrives, before the loop has taken it:
// a tick due after a long one must not start another.
bool StopSignalArrived();

// The application's loop. A request made before it starts ends it at once.
void RunMainLoop();
