#include "PortTable.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <utility>

namespace {

// A handle is tag | serial << SlotBits | slot. The tag keeps it far from 0, from
// INVALID_HANDLE_VALUE and from any descriptor number; the serial makes a closed handle stale
// even after its slot is reused.
constexpr unsigned SlotBits = 4;
constexpr std::size_t Slots = std::size_t{1} << SlotBits;
constexpr unsigned SerialBits = 24;
constexpr std::uintptr_t SerialMask = (std::uintptr_t{1} << SerialBits) - 1;
constexpr unsigned TagShift = SlotBits + SerialBits;
constexpr std::uintptr_t Tag = std::uintptr_t{0x5} << TagShift;

struct Slot {
    Port Entry;
    std::uintptr_t Serial = 0;  // 0: free
};

std::mutex TableLock;
std::array<Slot, Slots> Table;
std::uintptr_t LastSerial = 0;

Slot* Lookup(HANDLE handle)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value >> TagShift) != (Tag >> TagShift)) {
        return nullptr;
    }
    Slot& slot = Table[value & (Slots - 1)];
    const std::uintptr_t serial = (value >> SlotBits) & SerialMask;
    return slot.Serial != 0 && slot.Serial == serial ? &slot : nullptr;
}

}  // namespace

HANDLE PortAdd(int fd, const std::string& lockFile)
{
    const std::lock_guard<std::mutex> hold(TableLock);
    for (std::size_t index = 0; index < Slots; ++index) {
        Slot& slot = Table[index];
        if (slot.Serial != 0) {
            continue;
        }
        LastSerial = (LastSerial & SerialMask) == SerialMask ? 1 : LastSerial + 1;
        slot.Serial = LastSerial;
        slot.Entry = Port{};
        slot.Entry.Fd = fd;
        slot.Entry.LockFile = lockFile;
        return reinterpret_cast<HANDLE>(Tag | (slot.Serial << SlotBits) | index);
    }
    return INVALID_HANDLE_VALUE;
}

Port* PortFind(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(TableLock);
    Slot* slot = Lookup(handle);
    return slot != nullptr ? &slot->Entry : nullptr;
}

std::optional<Port> PortRemove(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(TableLock);
    Slot* slot = Lookup(handle);
    if (slot == nullptr) {
        return std::nullopt;
    }
    Port port = std::move(slot->Entry);
    *slot = Slot{};
    return port;
}
