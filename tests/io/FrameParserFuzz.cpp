// libFuzzer target for the IO board frame parser (built by scripts/fuzz-io.sh, not by CMake).
//
// The first byte chooses how the rest is cut into reads. Whatever the bytes and the cuts, the
// parser must find exactly the frames a plain one-byte-at-a-time scan of the whole stream finds,
// keep fewer than 8 bytes between reads, and never touch memory outside its buffer.

#include "io/FrameParser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Seen {
    std::uint8_t type;
    std::uint8_t d[4];
    bool operator==(const Seen& o) const {
        return type == o.type && d[0] == o.d[0] && d[1] == o.d[1] && d[2] == o.d[2] && d[3] == o.d[3];
    }
};

std::vector<Seen> reference(const std::uint8_t* b, size_t n) {
    std::vector<Seen> out;
    size_t i = 0;
    while (n - i >= 8) {
        const std::uint8_t sum = std::uint8_t(b[i] + b[i + 1] + b[i + 2] + b[i + 3] + b[i + 4] + b[i + 5]);
        if (b[i] == 0x5F && sum == b[i + 6] && b[i + 7] == 0xF5) {
            out.push_back({b[i + 1], {b[i + 2], b[i + 3], b[i + 4], b[i + 5]}});
            i += 8;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned cutSeed = data[0];
    data += 1;
    size -= 1;

    mm::FrameParser parser;
    std::vector<Seen> seen;
    size_t pos = 0;
    unsigned step = 0;
    while (pos < size) {
        // Cuts from 1 byte up to well beyond the receive buffer.
        const size_t want = 1 + ((cutSeed * 131u + step * 977u) % 2100u);
        const size_t len = want < size - pos ? want : size - pos;
        parser.push(data + pos, int(len), [&](const mm::BoardFrame& f) {
            seen.push_back({f.type, {f.d[0], f.d[1], f.d[2], f.d[3]}});
        });
        if (parser.fill() >= mm::FrameParser::kBoardFrameSize) std::abort();
        pos += len;
        ++step;
    }
    if (!(seen == reference(data, size))) std::abort();
    return 0;
}
