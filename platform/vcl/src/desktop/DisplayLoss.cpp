/*
 * Hooks the process's exit once and acts there only while CloseProgram is set, which the
 * constructor does and the destructor undoes. A broken connection then leads from Qt's exit call
 * to OnExit, which runs the callback, prints its line and leaves. Meanwhile Filter passes Qt's
 * messages on, except the one OnExit's line stands in for.
 */
#include "DisplayLoss.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QString>
#include <QtGlobal>

namespace {

const char* Program = nullptr;
std::function<void()> CloseProgram;
QtMessageHandler Previous = nullptr;

// Qt's own line about the broken connection is replaced by ours.
void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("connection broke"))) {
        return;
    }
    if (Previous != nullptr) {
        Previous(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

void OnExit()
{
    // Empty when no object lives: an ordinary exit carries on with its own status.
    if (!CloseProgram) {
        return;
    }
    const std::function<void()> close = std::move(CloseProgram);
    // An exception leaving an exit handler would terminate the program before the line is printed.
    try {
        close();
    } catch (...) {
        // Nothing can be shown any more; the exit goes on.
    }
    std::fprintf(stderr, "%s: lost the connection to the display\n", Program);
    // _exit flushes no stdio buffers and runs none of the remaining handlers or static
    // destructors.
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

DisplayLossExit::DisplayLossExit(const char* programName, std::function<void()> closeProgram)
{
    // An exit handler cannot be taken back, so it is registered once and shared by later objects.
    // Handlers and static destructors run in reverse order, which puts OnExit ahead of the
    // destruction of statics built before this point.
    static const bool registered = std::atexit(OnExit) == 0;
    if (!registered) {
        return;
    }
    Program = programName;
    CloseProgram = std::move(closeProgram);
    Previous = qInstallMessageHandler(Filter);
}

DisplayLossExit::~DisplayLossExit()
{
    // Still empty if the registration failed; no handler was installed then, so none is put back.
    if (CloseProgram) {
        CloseProgram = nullptr;
        qInstallMessageHandler(Previous);
    }
}
