#include "Protocol.h"

namespace thermosim {

Command CommandParser::feed(unsigned char byte, bool understood)
{
    if (!understood) {
        awaitingCode_ = false;
        return {byte == 't' ? Command::Kind::Query : Command::Kind::None};
    }
    if (awaitingCode_) {
        awaitingCode_ = false;
        return {Command::Kind::SetRate, byte};
    }
    if (byte == 'O') {
        awaitingCode_ = true;
        return {};
    }
    return {byte == 't' ? Command::Kind::Query : Command::Kind::None};
}

}  // namespace thermosim
