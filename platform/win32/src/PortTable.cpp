#include "PortTable.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <utility>

namespace {

// A handle is tag | serial << kSlotBits | slot. The tag keeps it far from 0, from
// INVALID_HANDLE_VALUE and from any descriptor number; the serial makes a closed handle stale
// even after its slot is reused.
constexpr unsigned kSlotBits = 4;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
constexpr unsigned kSerialBits = 24;
constexpr std::uintptr_t kSerialMask = (std::uintptr_t{1} << kSerialBits) - 1;
constexpr unsigned kTagShift = kSlotBits + kSerialBits;
constexpr std::uintptr_t kTag = std::uintptr_t{0x5} << kTagShift;

struct Slot {
    Port Entry;
    std::uintptr_t Serial = 0;  // 0: free
};

std::mutex tableLock;
std::array<Slot, kSlots> table;
std::uintptr_t lastSerial = 0;

Slot* Lookup(HANDLE handle)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value >> kTagShift) != (kTag >> kTagShift)) {
        return nullptr;
    }
    Slot& slot = table[value & (kSlots - 1)];
    const std::uintptr_t serial = (value >> kSlotBits) & kSerialMask;
    return slot.Serial != 0 && slot.Serial == serial ? &slot : nullptr;
}

}  // namespace

HANDLE PortAdd(int fd, const std::string& lockFile)
{
    const std::lock_guard<std::mutex> hold(tableLock);
    for (std::size_t index = 0; index < kSlots; ++index) {
        Slot& slot = table[index];
        if (slot.Serial != 0) {
            continue;
        }
        lastSerial = (lastSerial & kSerialMask) == kSerialMask ? 1 : lastSerial + 1;
        slot.Serial = lastSerial;
        slot.Entry = Port{};
        slot.Entry.Fd = fd;
        slot.Entry.LockFile = lockFile;
        return reinterpret_cast<HANDLE>(kTag | (slot.Serial << kSlotBits) | index);
    }
    return INVALID_HANDLE_VALUE;
}

Port* PortFind(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(tableLock);
    Slot* slot = Lookup(handle);
    return slot != nullptr ? &slot->Entry : nullptr;
}

std::optional<Port> PortRemove(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(tableLock);
    Slot* slot = Lookup(handle);
    if (slot == nullptr) {
        return std::nullopt;
    }
    Port port = std::move(slot->Entry);
    *slot = Slot{};
    return port;
}
