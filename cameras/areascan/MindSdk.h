/*
 * Declares the value types, constants and abstract call table that MindCamera and MindFamily use
 * to reach the vendor SDK. Each virtual call returns an int result that is compared with kSuccess,
 * and writes any output through pointer arguments. Frame and connection notifications come back
 * through plain function pointers that carry a void* context, registered per handle.
 */
#pragma once
// Our layer over the MindVision camera SDK: the calls MindCamera makes, named as the SDK names
// them, with our own small value types. The implementation over the maker's library is built only
// with -DMM_WITH_MINDVISION=ON when the library is found; the simulated one serves tests and
// demonstrations.

#include <cstdint>
#include <string>
#include <vector>

namespace mm::mind {

using Handle = int;  // > 0 when open

// Result codes: zero is success and the errors are negative.
constexpr int kSuccess = 0;
constexpr int kErrorNoDevice = -13;
constexpr int kErrorParameter = -6;
// Media types for CameraSetMediaType, used only on a colour sensor.
constexpr int kMediaColour = 0;
constexpr int kMediaMono = 1;
// Output formats for CameraSetIspOutFormat: one for mono 8-bit and one for 24-bit colour.
constexpr unsigned kIspMono8 = 0x01080001;
constexpr unsigned kIspRgb24 = 0x02180014;
// Trigger modes for CameraSetTriggerMode: continuous streaming or hardware trigger.
constexpr int kTriggerContinuous = 0;
constexpr int kTriggerHardware = 2;
// Resolution index for CameraSetImageResolution that takes an explicit width and height.
constexpr int kResolutionCustom = 255;

struct DeviceDescription {
    std::string productName;
    std::string serialNumber;  // at most 32 characters
};

// Integer range reported in the capability, onto which sharpness, contrast and gamma are scaled.
struct Range {
    int minimum = 0, maximum = 0;
};

// What CameraGetCapability reports: the sensor kind, the maximum frame size and the ranges for the
// scaled features.
struct Capability {
    bool mono = false;
    int maxWidth = 0, maxHeight = 0;
    Range sharpness, contrast, gamma;
};

// Header that comes with each raw frame. Its width and height are compared with the allocated
// frame before processing.
struct FrameHead {
    int width = 0, height = 0;
    unsigned mediaType = 0;
    unsigned bytes = 0;
};

using FrameCallback = void (*)(Handle handle, const uint8_t* raw, const FrameHead* head, void* context);
// status 0: disconnected, 1: connected again.
using ConnectionCallback = void (*)(Handle handle, unsigned status, void* context);

// Abstract SDK: each method is named after one SDK entry point, takes the Handle from CameraInit
// and returns an int result code.
class Sdk {
public:
    virtual ~Sdk() = default;
    virtual int CameraSetSysOption(const char* option, const char* value) = 0;
    // Fills the list with the devices found, with room given by the second argument.
    virtual int CameraEnumerateDevice(std::vector<DeviceDescription>* list, int room) = 0;
    virtual int CameraInit(const DeviceDescription& device, int parameterMode, int team, Handle* handle) = 0;
    virtual int CameraUnInit(Handle handle) = 0;
    virtual int CameraGetCapability(Handle handle, Capability* capability) = 0;
    virtual int CameraSetImageResolution(Handle handle, int index, int width, int height) = 0;
    virtual int CameraSetIspOutFormat(Handle handle, unsigned format) = 0;
    virtual int CameraSetMonochrome(Handle handle, bool on) = 0;
    virtual int CameraSetMediaType(Handle handle, int index) = 0;
    virtual int CameraSetCallbackFunction(Handle handle, FrameCallback callback, void* context) = 0;
    virtual int CameraSetConnectionStatusCallback(Handle handle, ConnectionCallback callback, void* context) = 0;
    virtual int CameraCommonCall(Handle handle, const char* command) = 0;
    virtual int CameraPlay(Handle handle) = 0;
    virtual int CameraStop(Handle handle) = 0;
    // Turns one raw frame described by head into the chosen output format, written into out.
    virtual int CameraImageProcess(Handle handle, const uint8_t* raw, uint8_t* out, const FrameHead* head) = 0;
    virtual int CameraSetTriggerMode(Handle handle, int mode) = 0;
    virtual int CameraSetExposureTime(Handle handle, double microseconds) = 0;
    virtual int CameraGetExposureTime(Handle handle, double* microseconds) = 0;
    virtual int CameraGetAeAnalogGainRange(Handle handle, int* minimum, int* maximum) = 0;
    virtual int CameraSetAnalogGain(Handle handle, int gain) = 0;
    virtual int CameraGetAnalogGain(Handle handle, int* gain) = 0;
    virtual int CameraSetSharpness(Handle handle, int value) = 0;
    virtual int CameraSetContrast(Handle handle, int value) = 0;
    virtual int CameraSetGamma(Handle handle, int value) = 0;
    virtual int CameraSetOnceWB(Handle handle) = 0;
    virtual int CameraSetMirror(Handle handle, int direction, bool on) = 0;
    virtual int CameraSetFrameSpeed(Handle handle, int speed) = 0;
    virtual int CameraSetAeState(Handle handle, bool on) = 0;
    virtual int CameraSetAeTarget(Handle handle, int target) = 0;
    virtual int CameraSetAeExposureRange(Handle handle, double minimum, double maximum) = 0;
    virtual int CameraSetAntiFlick(Handle handle, bool on) = 0;
};

}  // namespace mm::mind
