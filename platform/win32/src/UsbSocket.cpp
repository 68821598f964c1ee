#include "UsbSocket.h"

#include <cstddef>
#include <string_view>

namespace {

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A by-path name ends "-usb-0:PORTS:CONFIG.INTERFACE" (the "0" stands for the bus, which the
// controller before it names), with "-portN" after it for a usb-serial converter's Nth port.
// Newer udev also makes "-usbv2-0:" and "-usbv3-0:" names.
std::string_view UsbPart(std::string_view name)
{
    for (const std::string_view marker : {"-usb-0:", "-usbv2-0:", "-usbv3-0:"}) {
        if (const std::size_t at = name.rfind(marker); at != std::string_view::npos) {
            return name.substr(at + marker.size());
        }
    }
    return {};
}

}  // namespace

std::string UsbSocketOf(const std::string& byPathName)
{
    const std::string_view whole = byPathName;
    std::string_view rest = UsbPart(whole.substr(whole.find_last_of('/') + 1));
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    const std::string_view ports = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    const std::size_t dot = ports.find('.');
    const std::string_view socket = ports.substr(0, dot);
    if (!AllDigits(socket)) {
        return {};
    }
    std::string place = "USB socket " + std::string(socket);
    if (dot != std::string_view::npos) {
        place += ", hub port " + std::string(ports.substr(dot + 1));
    }
    // The interface after the configuration: a two-port adapter gives each port its own.
    const std::size_t interfaceDot = rest.find('.');
    const std::size_t dash = rest.find('-');
    int portIndex = 0;
    if (interfaceDot != std::string_view::npos && interfaceDot < dash) {
        const std::string_view interface = rest.substr(interfaceDot + 1, dash - interfaceDot - 1);
        if (AllDigits(interface) && interface.size() < 4) {
            portIndex = std::stoi(std::string(interface));
        }
    }
    if (constexpr std::string_view Port = "-port"; dash != std::string_view::npos && rest.substr(dash).starts_with(Port)) {
        const std::string_view number = rest.substr(dash + Port.size());
        if (AllDigits(number) && number.size() < 4) {
            portIndex += std::stoi(std::string(number));
        }
    }
    if (portIndex > 0) {
        place += ", port " + std::to_string(portIndex + 1);
    }
    return place;
}
