/*
 * Takes Qt's messages over for as long as one object lives: a fatal one prints a single line and
 * ends the process, the others are copied into a list. The destructor puts the former handler back
 * and then replays the list through it, in order of arrival. Qt takes a plain function as its
 * handler, so the state is file-wide and only one object may live at a time.
 */
#include "DisplayFailure.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

// Owns copies of the strings, since the context Qt passes holds bare pointers that need not
// outlive the call.
struct HeldMessage {
    QtMsgType Type;
    std::string File;
    int Line;
    std::string Function;
    std::string Category;
    QString Text;
};

std::mutex Guard;
const char* Program = nullptr;
QtMessageHandler Previous = nullptr;
std::vector<HeldMessage> Held;

std::string Variable(const char* name)
{
    const QByteArray value = qgetenv(name);
    return std::string(value.constData(), static_cast<std::size_t>(value.size()));
}

std::string Problem()
{
    const std::string platform = Variable("QT_QPA_PLATFORM");
    // Matches a prefix, so "xcb" and "xcb:" with options both go on to the display; "wayland" is
    // reported as a platform that cannot start.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) {
        return "cannot start Qt's \"" + platform + "\" platform";
    }
    const std::string display = Variable("DISPLAY");
    return display.empty() ? "cannot open the display (DISPLAY is not set)" : "cannot open the display " + display;
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt's fatal message during start-up is its platform plugin failing;
        // nothing has been opened yet, so there is nothing to save or dump.
        std::fprintf(stderr, "%s: %s\n", Program, Problem().c_str());
        // Returning would let Qt abort the program. This also skips exit handlers and static
        // destructors.
        std::_Exit(1);
    }
    const std::lock_guard lock(Guard);
    // A std::string cannot be built from null, so null becomes empty here; the destructor turns an
    // empty file or function back into null.
    Held.push_back({type, context.file != nullptr ? context.file : "", context.line,
                    context.function != nullptr ? context.function : "",
                    context.category != nullptr ? context.category : "", text});
}

}  // namespace

DisplayFailureExit::DisplayFailureExit(const char* programName)
{
    // Set before the handler goes in, which may need it from then on.
    Program = programName;
    Previous = qInstallMessageHandler(Hold);
}

DisplayFailureExit::~DisplayFailureExit()
{
    // Must come before the replay: with Hold still installed, the messages would land in the list
    // again.
    qInstallMessageHandler(Previous);
    std::vector<HeldMessage> messages;
    {
        // Another thread may still be inside Hold, so the list is taken under the lock and
        // replayed after it is released.
        const std::lock_guard lock(Guard);
        messages.swap(Held);
    }
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(message.File.empty() ? nullptr : message.File.c_str(), message.Line,
                                         message.Function.empty() ? nullptr : message.Function.c_str(),
                                         message.Category.c_str());
        qt_message_output(message.Type, context, message.Text);
    }
}
