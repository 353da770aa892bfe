/*
 * Builds the host's 6-byte command frames and the board's 8-byte frames, and fills the parser's
 * fixed receive buffer. Both frames start with kStart, end with kEnd and carry the 8-bit sum of
 * the bytes before the checksum, which parse checks again.
 */
#include "io/FrameParser.h"

#include <algorithm>

namespace mm {

std::array<std::uint8_t, FrameParser::kHostFrameSize> FrameParser::hostFrame(int command, std::uint32_t value) {
    std::array<std::uint8_t, kHostFrameSize> f{};
    f[0] = kStart;
    f[1] = std::uint8_t(command);
    f[2] = std::uint8_t(value & 0xFF);
    f[3] = std::uint8_t((value >> 8) & 0xFF);
    // The sum wraps modulo 256; command 1 with value 0x0203 gives 0x5F+0x01+0x03+0x02 = 0x65, and
    // only the low 16 bits of value are sent.
    f[4] = std::uint8_t(f[0] + f[1] + f[2] + f[3]);
    f[5] = kEnd;
    return f;
}

std::array<std::uint8_t, FrameParser::kBoardFrameSize> FrameParser::boardFrame(int type, std::uint8_t d0,
                                                                              std::uint8_t d1, std::uint8_t d2,
                                                                              std::uint8_t d3) {
    std::array<std::uint8_t, kBoardFrameSize> f{};
    f[0] = kStart;
    f[1] = std::uint8_t(type);
    f[2] = d0;
    f[3] = d1;
    f[4] = d2;
    f[5] = d3;
    f[6] = std::uint8_t(f[0] + f[1] + f[2] + f[3] + f[4] + f[5]);
    f[7] = kEnd;
    return f;
}

std::array<std::uint8_t, FrameParser::kBoardFrameSize> FrameParser::statusFrame(int inputs, int echo) {
    // Both words are cut to 10 bits (low byte plus two bits), as inputWord and echoWord read them
    // back.
    return boardFrame(Status, std::uint8_t(inputs & 0xFF), std::uint8_t((inputs >> 8) & 3), std::uint8_t(echo & 0xFF),
                      std::uint8_t((echo >> 8) & 3));
}

int FrameParser::append(const std::uint8_t* data, int count) {
    if (!data || count <= 0) return 0;
    // A full buffer takes 0 bytes; push parses between appends, and parse leaves fewer than 8
    // bytes, so the loop always advances.
    const int taken = std::min(count, kBufferSize - m_fill);
    std::memcpy(m_buf.data() + m_fill, data, size_t(taken));
    m_fill += taken;
    return taken;
}

}  // namespace mm
