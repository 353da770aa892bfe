// The frame parser on 1 MiB of noisy line traffic (status frames, value frames, broken frames,
// bad checksums, stray start bytes), fed in reads of the IO thread's staging size. The baseline
// is a memcpy of the same stream in the same reads; "vs_memcpy" is parse time / copy time,
// measured interleaved in the same run so that a busy machine slows both alike.

#include "io/FrameParser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> noisyStream(size_t bytes) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> s;
    s.reserve(bytes + 64);
    while (s.size() < bytes) {
        const unsigned kind = rng() % 10;
        if (kind < 5) {
            const auto f = mm::FrameParser::statusFrame(int(rng() & 0x3FF), int(rng() & 0x3FF));
            s.insert(s.end(), f.begin(), f.end());
        } else if (kind == 5) {
            const auto f = mm::FrameParser::boardFrame(3, std::uint8_t(rng()), 0, 0, 0);
            s.insert(s.end(), f.begin(), f.end());
        } else if (kind == 6) {
            auto f = mm::FrameParser::statusFrame(5, 0);
            f[6] ^= 1;  // bad checksum
            s.insert(s.end(), f.begin(), f.end());
        } else if (kind == 7) {
            const auto f = mm::FrameParser::statusFrame(5, 0);
            s.insert(s.end(), f.begin(), f.begin() + 1 + long(rng() % 6));  // truncated
        } else {
            for (unsigned i = rng() % 16; i > 0; --i) s.push_back(std::uint8_t(rng()));
        }
    }
    s.resize(bytes);
    return s;
}

constexpr size_t kStream = 1 << 20;
constexpr size_t kRead = mm::FrameParser::kBufferSize;

int parseStream(mm::FrameParser& parser, const std::vector<std::uint8_t>& s) {
    int frames = 0;
    for (size_t pos = 0; pos < s.size(); pos += kRead) {
        const size_t n = std::min(kRead, s.size() - pos);
        parser.push(s.data() + pos, int(n), [&](const mm::BoardFrame& f) { frames += f.type; });
    }
    return frames;
}

void copyStream(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& s) {
    for (size_t pos = 0; pos < s.size(); pos += kRead) {
        const size_t n = std::min(kRead, s.size() - pos);
        std::memcpy(out.data() + (pos % (out.size() - kRead)), s.data() + pos, n);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

void BM_MemcpyNoisyStream(benchmark::State& state) {
    const auto s = noisyStream(kStream);
    std::vector<std::uint8_t> out(64 * 1024);
    for (auto _ : state) copyStream(out, s);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_MemcpyNoisyStream);

void BM_ParseNoisyStream(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto s = noisyStream(kStream);
    std::vector<std::uint8_t> out(64 * 1024);
    mm::FrameParser parser;
    double parseNs = 0, copyNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(parseStream(parser, s));
        const auto t1 = Clock::now();
        state.PauseTiming();
        const auto c0 = Clock::now();
        copyStream(out, s);
        const auto c1 = Clock::now();
        state.ResumeTiming();
        parseNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copyNs += std::chrono::duration<double, std::nano>(c1 - c0).count();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    state.counters["vs_memcpy"] = copyNs > 0 ? parseNs / copyNs : 0;
}
BENCHMARK(BM_ParseNoisyStream);

}  // namespace

BENCHMARK_MAIN();
