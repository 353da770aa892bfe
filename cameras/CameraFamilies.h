#pragma once
// The camera families this program knows. Adding a driver family means one folder with its
// family and camera classes and one line in the table of CameraFamilies.cpp.

#include <cstdint>
#include <vector>

namespace mm {

class CameraFamily;

struct CameraFamilyEntry {
    int searchPosition;   // families are searched in ascending position
    const char* iid;      // stored with the cameras it finds; never changes
    uint32_t maskBit;     // the family's bit of the driver mask; 0: never searched
    CameraFamily* (*make)();  // nullptr while the program carries no driver for the family
};

// The GenICam family's bit: searched by default beside the makers' families, but not in the
// makers' mask, so that the makers' own search order stays as it was.
constexpr uint32_t kGenicamBit = 0x800;

// In search order.
const std::vector<CameraFamilyEntry>& cameraFamilies();

}  // namespace mm
