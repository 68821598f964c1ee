#include "ConfigFile.h"

#include "LinkSettings.h"
#include "SysUtils.h"

namespace {

const char* const ConfigName = "conf.inf";

// What the port opens with when a list has no selection, and the default file.
constexpr int FallbackPort = 0;
constexpr int FallbackRate = 2;

int ReadDigit()
{
    char byte = '\0';
    FileRead(ConfigHandle, &byte, 1);
    return StrToInt(AnsiString(&byte, byte == '\0' ? 0 : 1));
}

bool WriteText(const AnsiString& text) { return FileWrite(ConfigHandle, text.c_str(), text.Length()) == text.Length(); }

// A file cut short by a full disk would fail every later load, so a failed
// write leaves no file and the next attempt starts afresh.
void CreateConfigFile(int port, int rate)
{
    ConfigHandle = FileCreate(ConfigName);
    if (ConfigHandle < 0) {
        return;
    }
    const bool written = WriteText(IntToStr(port) + "\n") && WriteText(IntToStr(rate) + "\n");
    FileClose(ConfigHandle);
    if (!written) {
        DeleteFile(ConfigName);
    }
}

}  // namespace

int ConfigHandle = -1;

void EnsureConfigFile()
{
    if (!FileExists(ConfigName)) {
        CreateConfigFile(FallbackPort, FallbackRate);
    }
}

void LoadLinkSettings()
{
    ConfigHandle = FileOpen(ConfigName, fmOpenReadWrite);
    try {
        // One past the last entry clears a selection; further digits keep it.
        const int port = ReadDigit();
        if (port <= PortChoiceCount) {
            SetLinkPort(port);
        }
        char separator = '\0';
        FileRead(ConfigHandle, &separator, 1);
        const int rate = ReadDigit();
        if (rate <= RateChoiceCount) {
            SetLinkRate(rate);
        }
    } catch (...) {
        FileClose(ConfigHandle);
        throw;
    }
    FileClose(ConfigHandle);
}

void SaveLinkSettings()
{
    // A digit always, so the file stays loadable.
    const int port = LinkSettings.PortIndex == NoSelection ? FallbackPort : LinkSettings.PortIndex;
    const int rate = LinkSettings.RateIndex == NoSelection ? FallbackRate : LinkSettings.RateIndex;
    if (!FileExists(ConfigName)) {
        CreateConfigFile(port, rate);
        return;
    }
    ConfigHandle = FileOpen(ConfigName, fmOpenReadWrite);
    const AnsiString portText = IntToStr(port);
    const AnsiString rateText = IntToStr(rate);
    FileWrite(ConfigHandle, portText.c_str(), portText.Length());
    FileWrite(ConfigHandle, "\n", 1);
    FileWrite(ConfigHandle, rateText.c_str(), rateText.Length());
    FileClose(ConfigHandle);
}
