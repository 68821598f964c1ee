#include "Options.h"

#include "Escapes.h"
#include "Rates.h"

#include <bit>
#include <charconv>
#include <string_view>

namespace thermosim {

const char* const Usage =
    "Usage: thermosim --ports DIR --name NAME [options]\n"
    "       thermosim --tty PATH [options]\n"
    "\n"
    "Simulates the serial thermometer on a pseudo-terminal whose slave is\n"
    "linked as DIR/NAME. Prints \"ready <slave path>\" once the link exists and\n"
    "removes the link on exit (SIGINT, SIGTERM, SIGHUP). With --tty it serves\n"
    "the given tty instead, as the far end of a real line (a USB gadget's\n"
    "port, a UART): it sets the tty raw at its own rate, follows its own rate\n"
    "switches there and prints \"ready PATH\"; a rate mismatch then garbles the\n"
    "line itself, so no noise is made up.\n"
    "\n"
    "Each \"t\" is answered; \"O\" and a code byte switch the simulator's own\n"
    "line rate (0x00 = 38400, 0x01 = 57600, 0x02 = 115200). While the rate set\n"
    "on the line differs from its own, \"t\" gets noise and \"O\" is ignored.\n"
    "\n"
    "Options:\n"
    "  --ports DIR    directory of the link, created if missing (required)\n"
    "  --name NAME    name of the link, e.g. COM3 (required)\n"
    "  --tty PATH     serve this tty; excludes --ports and --name\n"
    "  --rate N       initial own line rate (default 115200)\n"
    "  --reply TEXT   answer TEXT; escapes \\r \\n \\t \\\\ \\0 \\xHH\n"
    "  --flood N      answer N bytes of \"0123456789\" repeated\n"
    "  --silent       never answer\n"
    "  --step         move the reading a tenth of a degree at every answer\n"
    "  --delay MS     answer MS milliseconds after the \"t\" (default 0)\n"
    "  --split MS     send each answer in two halves MS milliseconds apart\n"
    "  --grace MS     a rate command read up to MS milliseconds after the line\n"
    "                 was at the simulator's rate still counts if the line is\n"
    "                 now at the commanded rate (default 50, 0 = never)\n"
    "  --seed N       seed of the noise answered at a wrong rate (default 1)\n"
    "  --log FILE     append a line per byte received and per rate switch\n"
    "  --help         show this text\n"
    "\n"
    "Without --reply, --flood, --silent or --step the answer is a slowly\n"
    "drifting reading such as \"23.5\\r\\n\".\n"
    "Values may also be given as --option=VALUE.\n"
    "Exit status: 0 on a signal, 1 when setting up fails, 2 on bad options.\n";

namespace {

constexpr unsigned long long MaxMilliseconds = 3'600'000;
constexpr unsigned long long MaxFloodBytes = 1'000'000;

std::optional<unsigned long long> ParseNumber(std::string_view text, unsigned long long max)
{
    unsigned long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
    return value;
}

bool IsValidName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

ParseResult Fail(std::string message)
{
    ParseResult result;
    result.Error = std::move(message);
    return result;
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv)
{
    ParseResult result;
    Options& options = result.RunOptions;
    // Repeating one answer option is fine; mixing two is a mistake.
    unsigned answerModes = 0;
    const auto setMode = [&](AnswerMode mode) {
        options.Mode = mode;
        answerModes |= 1u << static_cast<unsigned>(mode);
    };

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }

        const auto flag = [&](std::string_view name) { return arg == name; };
        // Fetches the option's value, either inline or the next argument.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) return inlineValue;
            if (i + 1 < argc) return std::string_view(argv[++i]);
            return std::nullopt;
        };
        const auto number = [&](unsigned long long max) -> std::optional<unsigned long long> {
            const auto text = value();
            return text ? ParseNumber(*text, max) : std::nullopt;
        };

        if (flag("--help")) {
            result.Outcome = ParseOutcome::Help;
            return result;
        }
        if (flag("--silent") || flag("--step")) {
            if (inlineValue) return Fail(std::string(arg) + " takes no value");
            setMode(flag("--silent") ? AnswerMode::Silent : AnswerMode::Stepped);
        } else if (flag("--ports") || flag("--name") || flag("--log") || flag("--reply") ||
                   flag("--tty")) {
            const auto text = value();
            if (!text) return Fail(std::string(arg) + " needs a value");
            if (flag("--ports")) {
                options.PortsDir = *text;
            } else if (flag("--name")) {
                if (!IsValidName(*text)) return Fail("--name must be a plain file name");
                options.Name = *text;
            } else if (flag("--tty")) {
                if (text->empty()) return Fail("--tty needs a path");
                options.TtyPath = *text;
            } else if (flag("--log")) {
                options.LogPath = *text;
            } else {
                std::string error;
                const auto decoded = DecodeEscapes(*text, error);
                if (!decoded) return Fail("--reply: " + error);
                options.Reply = *decoded;
                setMode(AnswerMode::Fixed);
            }
        } else if (flag("--rate")) {
            const auto rate = number(4'000'000);
            if (!rate || !IsStandardBaud(static_cast<unsigned>(*rate)))
                return Fail("--rate needs a standard line rate such as 115200");
            options.Rate = static_cast<unsigned>(*rate);
        } else if (flag("--flood")) {
            const auto bytes = number(MaxFloodBytes);
            if (!bytes || *bytes == 0)
                return Fail("--flood needs a byte count from 1 to " + std::to_string(MaxFloodBytes));
            options.FloodBytes = *bytes;
            setMode(AnswerMode::Flood);
        } else if (flag("--delay") || flag("--split") || flag("--grace")) {
            const auto ms = number(MaxMilliseconds);
            if (!ms) return Fail(std::string(arg) + " needs milliseconds from 0 to " + std::to_string(MaxMilliseconds));
            const std::chrono::milliseconds duration(*ms);
            if (flag("--delay"))
                options.Delay = duration;
            else if (flag("--split"))
                options.Split = duration;
            else
                options.Grace = duration;
        } else if (flag("--seed")) {
            const auto seed = number(UINT32_MAX);
            if (!seed) return Fail("--seed needs a number from 0 to 4294967295");
            options.Seed = static_cast<std::uint32_t>(*seed);
        } else {
            return Fail("unknown argument " + std::string(argv[i]));
        }
    }

    if (!options.TtyPath.empty()) {
        if (!options.PortsDir.empty() || !options.Name.empty()) return Fail("--tty excludes --ports and --name");
    } else if (options.PortsDir.empty() || options.Name.empty()) {
        return Fail("--ports and --name are required");
    }
    if (std::popcount(answerModes) > 1) return Fail("--reply, --flood, --silent and --step exclude each other");
    result.Outcome = ParseOutcome::Run;
    return result;
}

}  // namespace thermosim
