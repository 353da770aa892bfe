#pragma once
// The outcome of judging one camera image for one detection, kept per camera until the next
// inspection overwrites it.

#include "params/Limits.h"

#include <opencv2/core.hpp>
#include <array>
#include <cstdint>
#include <vector>

namespace mm {

constexpr int kRegionSlots = kMaxDetections * kMaxRegions;
constexpr int kMaxAlarmRects = 99;

// Slot of region i of detection d in the per-region arrays.
constexpr int regionSlot(int d, int i) { return d * kMaxRegions + i; }

// One faulty blob: right = left + width, bottom = top + height (image coordinates).
struct AlarmRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct InspectionResult {
    bool verdictOk = true;
    std::array<uint8_t, kRegionSlots> regionOk{};
    std::array<int32_t, kRegionSlots> regionValue{};
    std::array<int32_t, kRegionSlots> alarmRectCount{};
    // kRegionSlots x kMaxAlarmRects, slot-major; allocated once.
    std::vector<AlarmRect> alarmRects;
    // W x H, 255 on every pixel a region reported as faulty.
    cv::Mat alarmMap;
    // Set by the slider preview of one region; cleared by every inspection.
    bool previewValid = false;

    InspectionResult() : alarmRects(size_t(kRegionSlots) * kMaxAlarmRects) { regionOk.fill(1); }
    AlarmRect& rect(int slot, int n) { return alarmRects[size_t(slot) * kMaxAlarmRects + size_t(n)]; }
    const AlarmRect& rect(int slot, int n) const {
        return alarmRects[size_t(slot) * kMaxAlarmRects + size_t(n)];
    }
};

}  // namespace mm
