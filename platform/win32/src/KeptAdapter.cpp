#include "KeptAdapter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "PortPath.h"

namespace {

constexpr std::string_view LinkKey = "link ";
constexpr std::string_view AdapterKey = "adapter ";
constexpr std::string_view NameKey = "name ";

// One line each: a descriptor's text may hold any byte.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

struct ClosedFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, ClosedFile>;

std::string FileFor(int number)
{
    const std::string link = ComPortLink(number);
    return link.empty() ? link : link + ".adapter";
}

}  // namespace

std::optional<KeptAdapter> RecallAdapter(int number)
{
    const std::string file = FileFor(number);
    // C streams: the C++ ones would set up the C++ locale, a few hundred KiB resident.
    const File in(file.empty() ? nullptr : std::fopen(file.c_str(), "re"));
    if (in == nullptr) {
        return std::nullopt;
    }
    KeptAdapter kept;
    bool hasLink = false;
    char* text = nullptr;
    std::size_t size = 0;
    for (ssize_t got = 0; (got = ::getline(&text, &size, in.get())) >= 0;) {
        const std::string_view line(text, static_cast<std::size_t>(got) - (got > 0 && text[got - 1] == '\n'));
        if (line.starts_with(LinkKey)) {
            kept.LinkText = line.substr(LinkKey.size());
            hasLink = true;
        } else if (line.starts_with(AdapterKey)) {
            kept.Identity = line.substr(AdapterKey.size());
        } else if (line.starts_with(NameKey)) {
            kept.Name = line.substr(NameKey.size());
        }
    }
    std::free(text);
    return hasLink && !kept.Identity.empty() ? std::optional(kept) : std::nullopt;
}

void KeepAdapter(int number, const KeptAdapter& adapter)
{
    const std::string file = FileFor(number);
    const std::optional<KeptAdapter> known = RecallAdapter(number);
    if (file.empty() || (known && known->LinkText == OneLine(adapter.LinkText) &&
                         known->Identity == OneLine(adapter.Identity) && known->Name == OneLine(adapter.Name))) {
        return;
    }
    const std::string partial = file + ".new";
    const std::string content = "# COM" + std::to_string(number) + " waits for this adapter while its link names " +
                                adapter.LinkText + ".\n# Remove this file to let the port take whichever device is there.\n" +
                                std::string(LinkKey) + OneLine(adapter.LinkText) + '\n' + std::string(AdapterKey) +
                                OneLine(adapter.Identity) + '\n' + std::string(NameKey) + OneLine(adapter.Name) + '\n';
    File out(std::fopen(partial.c_str(), "we"));
    const bool written = out != nullptr && std::fwrite(content.data(), 1, content.size(), out.get()) == content.size();
    if (!written || std::fclose(out.release()) != 0) {
        std::remove(partial.c_str());
        return;
    }
    // Renamed into place so that a reader never sees half a file.
    if (std::rename(partial.c_str(), file.c_str()) != 0) {
        std::remove(partial.c_str());
    }
}
