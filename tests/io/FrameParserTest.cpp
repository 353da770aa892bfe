// The IO board's wire format: host frames byte for byte, board frames cut out of noisy streams.

#include "io/FrameParser.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using mm::BoardFrame;
using mm::FrameParser;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole buffer goes in one push; the callback collects frames in the order found.
std::vector<BoardFrame> parseAll(FrameParser& p, const Bytes& bytes) {
    std::vector<BoardFrame> out;
    p.push(bytes.data(), int(bytes.size()), [&](const BoardFrame& f) { out.push_back(f); });
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

Bytes status(int inputs, int echo) {
    const auto f = FrameParser::statusFrame(inputs, echo);
    return Bytes(f.begin(), f.end());
}

}  // namespace

TEST(HostFrame, BytesForCommandsAndOutputWords) {
    struct Case {
        int command;
        std::uint32_t value;
        Bytes expected;
    };
    // Host frame layout: 0x5F, the command, the value's low byte, then its high byte, a checksum
    // byte, and 0xF5. Only the low 16 bits of the value are sent. The checksum is the low byte of
    // the sum of the first four bytes: 0x5F + 0x01 + 0x05 + 0xFC = 0x161 gives 0x61.
    const Case cases[] = {
        // Outputs 1 and 3 on, 2 and 4..10 off, bits 10..15 always on.
        {1, 0xFFFFFC05u, {0x5F, 0x01, 0x05, 0xFC, 0x61, 0xF5}},
        {2, 0, {0x5F, 0x02, 0x00, 0x00, 0x61, 0xF5}},
        {3, 0, {0x5F, 0x03, 0x00, 0x00, 0x62, 0xF5}},
        {4, 0, {0x5F, 0x04, 0x00, 0x00, 0x63, 0xF5}},
        {1, 0xFFFFFFFFu, {0x5F, 0x01, 0xFF, 0xFF, 0x5E, 0xF5}},
    };
    for (const Case& c : cases) {
        const auto f = FrameParser::hostFrame(c.command, c.value);
        EXPECT_EQ(Bytes(f.begin(), f.end()), c.expected) << "command " << c.command;
    }
}

TEST(BoardFrames, StatusFrameGivesInputAndEchoWords) {
    FrameParser p;
    // Board frame: 0x5F, the type, four data bytes, the checksum of the first six bytes (0x5F +
    // 0x02 + 0x05 = 0x66), then 0xF5.
    const auto frames = parseAll(p, {0x5F, 0x02, 0x05, 0x00, 0x00, 0x00, 0x66, 0xF5});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, 2);
    EXPECT_EQ(frames[0].inputWord(), 0x005);
    EXPECT_EQ(frames[0].echoWord(), 0);
    EXPECT_EQ(p.fill(), 0);
}

TEST(BoardFrames, OnlyTwoBitsOfTheHighBytesCount) {
    FrameParser p;
    // Each word is ten bits: the first byte plus the low two bits of the second. 0x12 | (0xFF & 3)
    // << 8 = 0x312, and 0x34 | (0xFE & 3) << 8 = 0x234.
    const auto f = FrameParser::boardFrame(2, 0x12, 0xFF, 0x34, 0xFE);
    const auto frames = parseAll(p, Bytes(f.begin(), f.end()));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].inputWord(), 0x312);
    EXPECT_EQ(frames[0].echoWord(), 0x234);
}

TEST(BoardFrames, ValueFramesCarryLittleEndianWords) {
    FrameParser p;
    const auto f3 = FrameParser::boardFrame(3, 0x78, 0x56, 0x34, 0x12);
    const auto f9 = FrameParser::boardFrame(9, 1, 2, 3, 4);
    const auto frames = parseAll(p, cat({Bytes(f3.begin(), f3.end()), Bytes(f9.begin(), f9.end())}));
    ASSERT_EQ(frames.size(), 2u);
    // The four data bytes 0x78, 0x56, 0x34, 0x12 read little-endian give 0x12345678.
    EXPECT_EQ(frames[0].value(), 0x12345678u);
    EXPECT_EQ(frames[1].type, 9);  // handed on; the IO thread ignores unknown types
}

TEST(BoardFrames, ResynchronisesAfterNoise) {
    const Bytes good = status(0x005, 0);
    struct Case {
        const char* name;
        Bytes stream;
        int frames;
    };
    const Case cases[] = {
        {"one byte of noise first", cat({{0x00}, good}), 1},
        {"bad checksum then a good frame", cat({{0x5F, 0x02, 0x05, 0x00, 0x00, 0x00, 0x67, 0xF5}, good}), 1},
        {"bad trailer then a good frame", cat({{0x5F, 0x02, 0x05, 0x00, 0x00, 0x00, 0x66, 0xF4}, good}), 1},
        {"start bytes everywhere", cat({{0x5F, 0x5F, 0x5F}, good, {0x5F}, good}), 2},
        {"truncated frame then a good one", cat({{0x5F, 0x02, 0x05}, good}), 1},
        {"only garbage", Bytes(40, 0xAA), 0},
    };
    for (const Case& c : cases) {
        FrameParser p;
        const auto frames = parseAll(p, c.stream);
        ASSERT_EQ(int(frames.size()), c.frames) << c.name;
        for (const BoardFrame& f : frames) EXPECT_EQ(f.inputWord(), 0x005) << c.name;
        // After each stream, fewer than one whole frame's bytes wait in the buffer.
        EXPECT_LT(p.fill(), FrameParser::kBoardFrameSize) << c.name;
    }
}

TEST(BoardFrames, PartialFrameIsCompletedByTheNextRead) {
    const Bytes good = status(0x3FF, 0x155);
    // Every split point from 1 to 7: the first part alone yields nothing, and the rest completes
    // the frame.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        FrameParser p;
        EXPECT_TRUE(parseAll(p, Bytes(good.begin(), good.begin() + long(cut))).empty());
        const auto frames = parseAll(p, Bytes(good.begin() + long(cut), good.end()));
        ASSERT_EQ(frames.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(frames[0].inputWord(), 0x3FF);
        EXPECT_EQ(frames[0].echoWord(), 0x155);
    }
}

TEST(BoardFrames, LongChunksLoseNoFrame) {
    // A read longer than the receive buffer, with a partial frame left over from the read before,
    // must still give every frame: the chunk is taken in pieces.
    std::mt19937 rng(7);
    // Noise bytes are below 0x5F, so they never hold a start byte or the 0xF5 trailer. The
    // leftover start can therefore never complete into a false frame.
    Bytes stream = {0x5F, 0x02, 0x01};  // left over from an earlier read
    Bytes chunk;
    int expected = 0;
    while (chunk.size() < 5000) {
        for (int i = int(rng() % 5); i > 0; --i) chunk.push_back(std::uint8_t(rng() % 0x5F));
        const Bytes f = status(expected % 1024, 0);
        chunk.insert(chunk.end(), f.begin(), f.end());
        ++expected;
    }
    FrameParser p;
    EXPECT_TRUE(parseAll(p, stream).empty());
    const auto frames = parseAll(p, chunk);
    ASSERT_EQ(int(frames.size()), expected);
    // Inputs wrap at 1024 because the input word has ten bits.
    for (int i = 0; i < expected; ++i) EXPECT_EQ(frames[size_t(i)].inputWord(), i % 1024);
}

TEST(BoardFrames, AppendNeverRunsPastTheBuffer) {
    FrameParser p;
    const Bytes big(3000, 0x5F);
    // append takes at most kBufferSize bytes and none once the buffer is full. Parsing a run of
    // start bytes finds no frame and leaves less than a frame. A null pointer is accepted as zero
    // bytes.
    EXPECT_EQ(p.append(big.data(), int(big.size())), FrameParser::kBufferSize);
    EXPECT_EQ(p.append(big.data(), 10), 0);
    EXPECT_EQ(p.parse([](const BoardFrame&) {}), 0);
    EXPECT_LT(p.fill(), FrameParser::kBoardFrameSize);
    EXPECT_EQ(p.append(nullptr, 5), 0);
}
