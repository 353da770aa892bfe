#pragma once
// Google Benchmark's console report that also keeps, per benchmark function, the least wall and
// CPU time per iteration over its repetitions. The machines are shared and other load only ever
// adds time, so the ratios a benchmark prints at the end are taken from these.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace mmbench {

struct LeastTimes {
    double wallMs = 0;
    double cpuMs = 0;
};

class LeastTimeReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, LeastTimes> ms;  // by benchmark function name

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
            const double wall = r.real_accumulated_time * 1e3 / double(r.iterations);
            const double cpu = r.cpu_accumulated_time * 1e3 / double(r.iterations);
            const auto [it, added] = ms.emplace(r.run_name.function_name, LeastTimes{wall, cpu});
            if (added) continue;
            it->second.wallMs = std::min(it->second.wallMs, wall);
            it->second.cpuMs = std::min(it->second.cpuMs, cpu);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace mmbench
