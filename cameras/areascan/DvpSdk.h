/*
 * Declares the value types, result and mode constants, and the abstract call table that the
 * area-scan camera class uses to reach the vendor SDK. Each call returns an int result code and
 * writes any output through pointer arguments. An Sdk instance is handed to the camera and its
 * family by pointer. Event and stream notifications come back through plain function pointers that
 * carry a void* context.
 */
#pragma once
// Our layer over the DO3THINK DVP SDK: the calls Do3thinkCamera makes, named as the SDK names
// them, with our own small value types. The implementation over the maker's library is built only
// with the maker's library; the simulated one serves tests and demonstrations.

#include <cstdint>
#include <string>

namespace mm::dvp {

using Handle = unsigned;

// Result codes returned by the Sdk calls: zero is success and the failures are negative.
constexpr int kOk = 0;
constexpr int kErrorFailed = -1;
constexpr int kErrorNotFound = -4;
// Open mode passed to dvpOpenByName.
constexpr int kOpenNormal = 0;
constexpr int kFormatColour24 = 10;  // target format in colour mode: 24 bits, red first
constexpr int kFormatMono8 = 30;   // target format otherwise
// Event id passed to dvpRegisterEventCallback and reported to an EventCallback when the link
// drops.
constexpr int kEventDisconnected = 7;
// Stream event id passed to dvpRegisterStreamCallback, whose StreamCallback receives a FrameInfo
// and the pixel data.
constexpr int kStreamFrameArrived = 2;

// One device found by a search; dvpOpenByName takes the friendly name.
struct DeviceInfo {
    std::string friendlyName;
    std::string serialNumber;  // at most 64 characters
};

struct SensorInfo {
    bool colour = false;
};

// Region of interest in sensor pixels, read and written as a whole by dvpGetRoi and dvpSetRoi.
struct Roi {
    int x = 0, y = 0, width = 0, height = 0;
};

// Describes one delivered frame: format holds one of the target format constants, and bytes is the
// length of the data handed over with it.
struct FrameInfo {
    int format = kFormatMono8;
    int width = 0, height = 0;
    unsigned bytes = 0;
};

enum class StreamState { Stopped, Started };

using EventCallback = int (*)(Handle handle, int event, void* context);
using StreamCallback = int (*)(Handle handle, int event, void* context, const FrameInfo* frame, const uint8_t* data);

// Abstract SDK: each method is named after one SDK entry point, takes the Handle from
// dvpOpenByName and returns an int result code.
class Sdk {
public:
    virtual ~Sdk() = default;
    // dvpRefresh searches and writes the device count; dvpEnum then reads one entry by an index
    // below that count.
    virtual int dvpRefresh(unsigned* count) = 0;
    virtual int dvpEnum(unsigned index, DeviceInfo* info) = 0;
    virtual int dvpOpenByName(const std::string& friendlyName, int mode, Handle* handle) = 0;
    virtual int dvpClose(Handle handle) = 0;
    virtual bool dvpIsValid(Handle handle) = 0;
    virtual int dvpGetStreamState(Handle handle, StreamState* state) = 0;
    virtual int dvpStart(Handle handle) = 0;
    virtual int dvpStop(Handle handle) = 0;
    virtual int dvpGetSensorInfo(Handle handle, SensorInfo* info) = 0;
    virtual int dvpSetGammaState(Handle handle, bool on) = 0;
    virtual int dvpSetContrastState(Handle handle, bool on) = 0;
    virtual int dvpSetSharpnessState(Handle handle, bool on) = 0;
    virtual int dvpSetTargetFormat(Handle handle, int format) = 0;
    virtual int dvpSetConfigString(Handle handle, const char* name, const char* value) = 0;
    virtual int dvpSetAeOperation(Handle handle, int operation) = 0;
    virtual int dvpGetRoi(Handle handle, Roi* roi) = 0;
    virtual int dvpSetRoi(Handle handle, const Roi& roi) = 0;
    virtual int dvpSetLinkTimeout(Handle handle, unsigned milliseconds) = 0;
    // Callbacks are registered per handle for one event id, together with a context pointer.
    virtual int dvpRegisterEventCallback(Handle handle, EventCallback callback, int event, void* context) = 0;
    virtual int dvpRegisterStreamCallback(Handle handle, StreamCallback callback, int event, void* context) = 0;
    virtual int dvpSetTriggerState(Handle handle, bool on) = 0;
    virtual int dvpSetTriggerSource(Handle handle, int source) = 0;
    virtual int dvpSetExposure(Handle handle, double microseconds) = 0;
    virtual int dvpGetExposure(Handle handle, double* microseconds) = 0;
    virtual int dvpSetAnalogGain(Handle handle, float gain) = 0;
    virtual int dvpGetAnalogGain(Handle handle, float* gain) = 0;
    virtual int dvpSetSharpness(Handle handle, int value) = 0;
    virtual int dvpGetSharpness(Handle handle, int* value) = 0;
    virtual int dvpSetContrast(Handle handle, int value) = 0;
    virtual int dvpGetContrast(Handle handle, int* value) = 0;
    virtual int dvpSetGamma(Handle handle, int value) = 0;
    virtual int dvpGetGamma(Handle handle, int* value) = 0;
    virtual int dvpLoadDefault(Handle handle) = 0;
};

}  // namespace mm::dvp
