#pragma once
// The monitor's fixed limits, used by every layer that sizes a table by them.

namespace mm {

constexpr int kMaxCameras = 8;     // cameras in use at once
constexpr int kMaxDetections = 8;  // detection slots per camera
constexpr int kMaxRegions = 50;    // regions per detection

// Largest picture the monitor decodes from a file: well above what any camera delivers (the
// largest area-scan sensors in use give about 5500 x 3700), far below what a crafted file can ask.
constexpr int kMaxImageWidth = 8192;
constexpr int kMaxImageHeight = 8192;

}  // namespace mm
