#include "KeptAdapter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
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

std::string FileFor(int number)
{
    const std::string link = ComPortLink(number);
    return link.empty() ? link : link + ".adapter";
}

}  // namespace

std::optional<KeptAdapter> RecallAdapter(int number)
{
    const std::string file = FileFor(number);
    std::ifstream in(file);
    if (file.empty() || !in) {
        return std::nullopt;
    }
    KeptAdapter kept;
    bool hasLink = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(LinkKey)) {
            kept.LinkText = line.substr(LinkKey.size());
            hasLink = true;
        } else if (line.starts_with(AdapterKey)) {
            kept.Identity = line.substr(AdapterKey.size());
        } else if (line.starts_with(NameKey)) {
            kept.Name = line.substr(NameKey.size());
        }
    }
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
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "# COM" << number << " waits for this adapter while its link names " << adapter.LinkText
            << ".\n# Remove this file to let the port take whichever device is there.\n"
            << LinkKey << OneLine(adapter.LinkText) << '\n'
            << AdapterKey << OneLine(adapter.Identity) << '\n'
            << NameKey << OneLine(adapter.Name) << '\n';
        if (!out.flush()) {
            out.close();
            std::remove(partial.c_str());
            return;
        }
    }
    // Renamed into place so that a reader never sees half a file.
    if (std::rename(partial.c_str(), file.c_str()) != 0) {
        std::remove(partial.c_str());
    }
}
