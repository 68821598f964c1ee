// The device's command language. Bytes may arrive one read at a time, so
// the parser remembers a pending "O" between calls.
#pragma once

namespace thermosim {

struct Command {
    enum class Kind { None, Query, SetRate } kind = Kind::None;
    unsigned char code = 0;
};

class CommandParser {
public:
    // understood: the byte came at the device's own rate. A byte that did
    // not is garbled, so it also breaks off a pending rate command; a "t"
    // still yields a Query, which is then answered with noise.
    Command feed(unsigned char byte, bool understood);

    // True after an "O", when the next byte is taken as its code.
    bool awaitingCode() const { return awaitingCode_; }

private:
    bool awaitingCode_ = false;
};

}  // namespace thermosim
