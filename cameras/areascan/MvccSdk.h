#pragma once
// Our layer over the Hikrobot MVS camera-control library: the calls HikCamera makes, named as the
// library names them, with our own small value types. Two implementations: the one over the
// maker's library (built only with -DMM_WITH_HIKROBOT_MVS=ON when the library is found) and a
// simulated one that behaves as the devices do, for tests and demonstrations.

#include <cstdint>
#include <string>
#include <vector>

namespace mm::mvcc {

using Handle = void*;

constexpr int kOk = 0;
constexpr int kErrorHandle = int(0x80000000u);     // bad or closed handle
constexpr int kErrorAccess = int(0x80000203u);     // device gone or busy
constexpr int kErrorParameter = int(0x80000004u);  // unknown feature or value out of range
constexpr unsigned kGigeDevice = 0x1;
constexpr unsigned kUsbDevice = 0x4;
constexpr unsigned kAccessExclusive = 1;
constexpr unsigned kExceptionDeviceDisconnect = 0x8001;
constexpr int64_t kPixelMono8 = 0x01080001;
constexpr int64_t kPixelBayerGR8 = 0x01080008;
constexpr int64_t kPixelBayerRG8 = 0x01080009;
constexpr int64_t kPixelBayerBG8 = 0x0108000B;
constexpr int64_t kPixelRgb8Packed = 0x02180014;

struct DeviceInfo {
    unsigned layerType = kGigeDevice;
    std::string manufacturerName;
    std::string modelName;
    std::string serialNumber;  // at most 16 characters
};

struct FrameOutInfo {
    int width = 0;
    int height = 0;
    int64_t pixelType = 0;
    unsigned frameLength = 0;
};

struct FloatValue {
    float current = 0, maximum = 0, minimum = 0;
};

struct EnumValue {
    unsigned current = 0;
    std::vector<unsigned> supported;
};

struct ConvertParam {
    int width = 0, height = 0;
    int64_t srcPixelType = 0;
    const uint8_t* src = nullptr;
    unsigned srcLength = 0;
    int64_t dstPixelType = 0;
    uint8_t* dst = nullptr;
    unsigned dstBufferSize = 0;
    unsigned dstLength = 0;  // written by the call
};

using ImageCallback = void (*)(const uint8_t* data, const FrameOutInfo* info, void* user);
using ExceptionCallback = void (*)(unsigned messageType, void* user);

class Sdk {
public:
    virtual ~Sdk() = default;
    virtual int MV_CC_EnumDevices(unsigned layers, std::vector<DeviceInfo>* list) = 0;
    virtual int MV_CC_CreateHandle(Handle* handle, const DeviceInfo& device) = 0;
    virtual int MV_CC_DestroyHandle(Handle handle) = 0;
    virtual int MV_CC_OpenDevice(Handle handle, unsigned accessMode, unsigned short switchoverKey) = 0;
    virtual int MV_CC_CloseDevice(Handle handle) = 0;
    virtual int MV_CC_StartGrabbing(Handle handle) = 0;
    virtual int MV_CC_StopGrabbing(Handle handle) = 0;
    virtual int MV_CC_RegisterImageCallBack(Handle handle, ImageCallback callback, void* user) = 0;
    virtual int MV_CC_RegisterExceptionCallBack(Handle handle, ExceptionCallback callback, void* user) = 0;
    virtual int MV_CC_GetPixelFormat(Handle handle, EnumValue* value) = 0;
    virtual int MV_CC_SetEnumValue(Handle handle, const char* name, unsigned value) = 0;
    virtual int MV_CC_SetFloatValue(Handle handle, const char* name, float value) = 0;
    virtual int MV_CC_GetFloatValue(Handle handle, const char* name, FloatValue* value) = 0;
    virtual int MV_CC_SetIntValue(Handle handle, const char* name, int64_t value) = 0;
    virtual int MV_CC_GetIntValue(Handle handle, const char* name, int64_t* value) = 0;
    virtual int MV_CC_SetBoolValue(Handle handle, const char* name, bool value) = 0;
    virtual int MV_CC_SetCommandValue(Handle handle, const char* name) = 0;
    virtual int MV_CC_GetStringValue(Handle handle, const char* name, std::string* value) = 0;
    virtual int MV_CC_ConvertPixelType(Handle handle, ConvertParam* param) = 0;
};

}  // namespace mm::mvcc
