// The device's command language. Bytes may arrive one read at a time, so
// the parser remembers a pending "O" between calls.
#pragma once

namespace thermosim {

enum class CommandKind { None, Query, SetRate };

struct Command {
    CommandKind Kind = CommandKind::None;
    unsigned char Code = 0;
};

class CommandParser {
public:
    // understood: the byte came at the device's own rate. A byte that did
    // not is garbled, so it also breaks off a pending rate command; a "t"
    // still yields a Query, which is then answered with noise.
    Command Feed(unsigned char byte, bool understood);

    // True after an "O", when the next byte is taken as its code.
    bool AwaitingCode() const { return OPending; }

private:
    bool OPending = false;
};

}  // namespace thermosim
