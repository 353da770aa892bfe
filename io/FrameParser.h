#pragma once
// The IO board's wire format, without any port or thread: building the host's 6-byte command
// frames and cutting the board's 8-byte answers out of a noisy byte stream.
//
// The receive buffer has a fixed size and parsing never allocates, so the IO thread's loop can
// call it every 5 ms. Garbage, truncated and corrupted frames are skipped one byte at a time
// until a start byte with a matching checksum and trailer turns up again.

#include <array>
#include <cstdint>
#include <cstring>

namespace mm {

// One valid board frame: its type and the four data bytes.
struct BoardFrame {
    // Both words of a status frame carry 10 signals.
    static constexpr std::uint32_t kWordMask = 0x3FFu;

    std::uint8_t type = 0;
    std::array<std::uint8_t, 4> d{};

    // Status frame (type 2): the 10-bit input word and the outputs as the board applies them.
    int inputWord() const { return d[0] + 256 * (d[1] & 3); }
    int echoWord() const { return d[2] + 256 * (d[3] & 3); }
    // Board value frames (types 3 and 4): one 32-bit little-endian value.
    std::uint32_t value() const {
        return std::uint32_t(d[0]) | (std::uint32_t(d[1]) << 8) | (std::uint32_t(d[2]) << 16) |
               (std::uint32_t(d[3]) << 24);
    }
};

class FrameParser {
public:
    static constexpr int kBufferSize = 1024;
    static constexpr int kHostFrameSize = 6;
    static constexpr int kBoardFrameSize = 8;
    static constexpr std::uint8_t kStart = 0x5F;
    static constexpr std::uint8_t kEnd = 0xF5;

    enum Command : int { SetOutputs = 1, Poll = 2, ValuesFirst = 3, ValuesSecond = 4 };
    enum Type : int { Status = 2, ValueFirst = 3, ValueSecond = 4 };

    // A host frame: start, command, value low, value high, checksum of bytes 0..3, trailer.
    static std::array<std::uint8_t, kHostFrameSize> hostFrame(int command, std::uint32_t value);
    // A board frame as the board sends it (used by the simulator's tests and the benchmark).
    static std::array<std::uint8_t, kBoardFrameSize> boardFrame(int type, std::uint8_t d0, std::uint8_t d1,
                                                                std::uint8_t d2, std::uint8_t d3);
    static std::array<std::uint8_t, kBoardFrameSize> statusFrame(int inputs, int echo);

    // Bytes waiting in the receive buffer (an incomplete frame or a short unparsed tail).
    int fill() const { return m_fill; }
    void clear() { m_fill = 0; }
    // Bytes skipped while looking for frames since construction.
    std::uint64_t skippedBytes() const { return m_skipped; }

    // Takes as many of the bytes as fit into the receive buffer; returns how many were taken.
    int append(const std::uint8_t* data, int count);

    // Cuts every complete valid frame out of the receive buffer and hands it to onFrame; the
    // unparsed tail (fewer than 8 bytes) moves to the front. Returns the number of frames found.
    template <class OnFrame>
    int parse(OnFrame&& onFrame);

    // Appends and parses a chunk of any length in pieces, so that no byte of it is dropped even
    // when the chunk is longer than the free space of the receive buffer.
    template <class OnFrame>
    int push(const std::uint8_t* data, int count, OnFrame&& onFrame) {
        int frames = 0;
        while (count > 0) {
            const int taken = append(data, count);
            data += taken;
            count -= taken;
            frames += parse(onFrame);
        }
        return frames;
    }

private:
    std::array<std::uint8_t, kBufferSize> m_buf{};
    int m_fill = 0;
    std::uint64_t m_skipped = 0;
};

template <class OnFrame>
int FrameParser::parse(OnFrame&& onFrame) {
    int pos = 0;
    int frames = 0;
    const std::uint8_t* buf = m_buf.data();
    while (m_fill - pos >= kBoardFrameSize) {
        if (buf[pos] != kStart) {
            // Jump to the next candidate start byte; everything before it is garbage.
            const void* next = std::memchr(buf + pos, kStart, size_t(m_fill - kBoardFrameSize + 1 - pos));
            const int to = next ? int(static_cast<const std::uint8_t*>(next) - buf) : m_fill - kBoardFrameSize + 1;
            m_skipped += std::uint64_t(to - pos);
            pos = to;
            continue;
        }
        const std::uint8_t* f = buf + pos;
        const std::uint8_t sum = std::uint8_t(f[0] + f[1] + f[2] + f[3] + f[4] + f[5]);
        if (sum != f[6] || f[7] != kEnd) {
            ++pos;
            ++m_skipped;
            continue;
        }
        BoardFrame frame;
        frame.type = f[1];
        frame.d = {f[2], f[3], f[4], f[5]};
        pos += kBoardFrameSize;
        ++frames;
        onFrame(static_cast<const BoardFrame&>(frame));
    }
    if (pos > 0) {
        m_fill -= pos;
        std::memmove(m_buf.data(), buf + pos, size_t(m_fill));
    }
    return frames;
}

}  // namespace mm
