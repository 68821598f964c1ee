#include "Protocol.h"

namespace thermosim {

Command CommandParser::Feed(unsigned char byte, bool understood)
{
    if (!understood) {
        OPending = false;
        return {byte == 't' ? CommandKind::Query : CommandKind::None};
    }
    if (OPending) {
        OPending = false;
        return {CommandKind::SetRate, byte};
    }
    if (byte == 'O') {
        OPending = true;
        return {};
    }
    return {byte == 't' ? CommandKind::Query : CommandKind::None};
}

}  // namespace thermosim
