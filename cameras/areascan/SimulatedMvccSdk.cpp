/*
 * Simulates the camera SDK in process: each added device gets a State with its feature values,
 * presence, hang flag, owning handle and callbacks, and each handle from MV_CC_CreateHandle is a
 * Session that names a device by serial number. Every piece of state sits under m_mutex, and the
 * one condition variable m_changed wakes both opens blocked on a hung device and stream threads
 * waiting out their frame period. Calls follow the SDK's order: create a handle, open it (which
 * claims the device for that handle alone), register callbacks, then start grabbing, which runs a
 * thread per device that hands synthetic frames to the image callback outside the lock. unplug,
 * plugIn and hangOnOpen inject faults, and floatValue and intValue read settings back without a
 * handle.
 */
#include "cameras/areascan/SimulatedMvccSdk.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace mm::mvcc {

// Per-device state, owned by m_devices; entries are only appended, so a State's address stays
// fixed until the SDK is destroyed, which the stream thread relies on.
struct SimulatedSdk::State {
    Device device;
    bool present = true;
    bool hang = false;
    // The handle that holds the device open, or null when it is free; only this handle passes
    // MM_OPEN_STATE.
    Handle openBy = nullptr;
    std::map<std::string, FloatValue> floats;
    std::map<std::string, int64_t> ints;
    std::map<std::string, bool> bools;
    int64_t pixelFormat = kPixelMono8;
    ImageCallback imageCallback = nullptr;
    void* imageUser = nullptr;
    ExceptionCallback exceptionCallback = nullptr;
    void* exceptionUser = nullptr;
    bool streaming = false;
    // Moved out by stopStream before it is joined, so a stopped State holds an empty thread.
    std::thread stream;
};

// One per handle; open records whether this handle's MV_CC_OpenDevice succeeded, since a handle
// can outlive its claim on the device.
struct SimulatedSdk::Session {
    std::string serial;
    bool open = false;
};

SimulatedSdk::SimulatedSdk() = default;

// Clearing hang and notifying lets any open blocked in MV_CC_OpenDevice finish; stopStream drops
// the lock while it joins, so each stream loop can wake and exit.
SimulatedSdk::~SimulatedSdk() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto& s : m_devices) {
        s->hang = false;
        stopStream(*s, lock);
    }
    m_changed.notify_all();
}

void SimulatedSdk::addDevice(const Device& device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto s = std::make_unique<State>();
    s->device = device;
    s->floats = {{"ExposureTime", {10000, 1000000, 20}},
                 {"Gain", {0, 17, 0}},
                 {"Gamma", {1, 4, 0}},
                 {"AcquisitionFrameRate", {30, 60, 1}}};
    // Width and Height follow the device and are refused by MV_CC_SetIntValue.
    s->ints = {{"Width", device.width}, {"Height", device.height}, {"Sharpness", 0}, {"TriggerMode", 0}, {"TriggerSource", 7},
               {"GainAuto", 2}, {"UserSetSelector", 0}, {"GevHeartbeatTimeout", 3000}};
    // MV_CC_SetEnumValue accepts only these two formats: Mono8 everywhere and Bayer RG 8 on colour
    // devices.
    s->pixelFormat = device.colour ? kPixelBayerRG8 : kPixelMono8;
    m_devices.push_back(std::move(s));
}

// Linear search; with duplicate serial numbers the first device added wins.
SimulatedSdk::State* SimulatedSdk::stateOf(const std::string& serial) {
    for (auto& s : m_devices)
        if (s->device.info.serialNumber == serial) return s.get();
    return nullptr;
}

// Null for a handle never created or already destroyed.
SimulatedSdk::Session* SimulatedSdk::session(Handle handle) {
    const auto it = m_sessions.find(handle);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

// The caller holds lock. The lock must be released before the join because streamLoop reacquires
// m_mutex to see the cleared flag; joining while holding it would deadlock. Calling this from the
// stream thread itself, for example from the image callback, would join the thread to itself. A
// second call returns at once because streaming is already false.
void SimulatedSdk::stopStream(State& s, std::unique_lock<std::mutex>& lock) {
    if (!s.streaming) return;
    s.streaming = false;
    m_changed.notify_all();
    std::thread t = std::move(s.stream);
    lock.unlock();
    if (t.joinable()) t.join();
    lock.lock();
}

// Marks the device absent, so every feature call through MM_OPEN_STATE returns kErrorAccess and
// opens fail. The stream is stopped before the exception fires, so no frame follows it. The
// callback is copied and called outside the lock so that it may call back into the SDK. openBy is
// kept, so the old owner still holds the device until plugIn.
void SimulatedSdk::unplug(const std::string& serial) {
    std::unique_lock<std::mutex> lock(m_mutex);
    State* s = stateOf(serial);
    if (!s) return;
    s->present = false;
    stopStream(*s, lock);
    const ExceptionCallback cb = s->exceptionCallback;
    void* user = s->exceptionUser;
    lock.unlock();
    if (cb) cb(kExceptionDeviceDisconnect, user);
}

void SimulatedSdk::plugIn(const std::string& serial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown serial is ignored; clearing openBy makes the former owner's calls fail with
    // kErrorHandle and lets any handle open it again.
    if (State* s = stateOf(serial)) {
        s->present = true;
        s->openBy = nullptr;  // the device restarted: nobody holds it
    }
}

void SimulatedSdk::hangOnOpen(const std::string& serial, bool hang) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (State* s = stateOf(serial)) s->hang = hang;
    // Wakes blocked opens so they recheck the flag; they return only once it is cleared.
    m_changed.notify_all();
}

float SimulatedSdk::floatValue(const std::string& serial, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = stateOf(serial);
    // -1 for an unknown device or feature; the count check means the subscript never inserts.
    return s && s->floats.count(name) ? s->floats[name].current : -1.0f;
}

int64_t SimulatedSdk::intValue(const std::string& serial, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = stateOf(serial);
    // PixelFormat lives outside the ints map, so it is answered first.
    if (s && name == "PixelFormat") return s->pixelFormat;
    return s && s->ints.count(name) ? s->ints[name] : -1;
}

// layers is a bit mask matched against each device's layerType; unplugged devices are left out,
// and the list is cleared even when nothing matches.
int SimulatedSdk::MV_CC_EnumDevices(unsigned layers, std::vector<DeviceInfo>* list) {
    std::lock_guard<std::mutex> lock(m_mutex);
    list->clear();
    for (auto& s : m_devices)
        if (s->present && (s->device.info.layerType & layers)) list->push_back(s->device.info);
    return kOk;
}

// The handle is the Session's address. The serial is not checked here, so a handle for an unknown
// device is created and fails later with kErrorHandle; several handles may name one device.
int SimulatedSdk::MV_CC_CreateHandle(Handle* handle, const DeviceInfo& device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto session = std::make_unique<Session>();
    session->serial = device.serialNumber;
    *handle = session.get();
    m_sessions[*handle] = std::move(session);
    return kOk;
}

int SimulatedSdk::MV_CC_DestroyHandle(Handle handle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Session* ss = session(handle);
    if (!ss) return kErrorHandle;
    // Only the owning handle stops the stream and frees the device; another handle's session is
    // simply dropped.
    if (State* s = stateOf(ss->serial); s && s->openBy == handle) {
        stopStream(*s, lock);
        s->openBy = nullptr;
    }
    m_sessions.erase(handle);
    return kOk;
}

// Access mode and switchover key are ignored. The wait releases m_mutex while hang is set, which
// is how a device that never answers is simulated; after it, an absent device or one held by
// another handle gives kErrorAccess, while reopening by the same handle succeeds.
int SimulatedSdk::MV_CC_OpenDevice(Handle handle, unsigned, unsigned short) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Session* ss = session(handle);
    State* s = ss ? stateOf(ss->serial) : nullptr;
    if (!s) return kErrorHandle;
    m_changed.wait(lock, [s] { return !s->hang; });
    if (!s->present || (s->openBy && s->openBy != handle)) return kErrorAccess;
    s->openBy = handle;
    ss->open = true;
    return kOk;
}

// A handle whose claim was lost to plugIn only has its session marked closed; the owner also
// clears both callbacks so the next owner starts without them.
int SimulatedSdk::MV_CC_CloseDevice(Handle handle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Session* ss = session(handle);
    State* s = ss ? stateOf(ss->serial) : nullptr;
    if (!s || !ss->open) return kErrorHandle;
    if (s->openBy == handle) {
        stopStream(*s, lock);
        s->openBy = nullptr;
        s->imageCallback = nullptr;
        s->exceptionCallback = nullptr;
    }
    ss->open = false;
    return kOk;
}

// Declares ss and s, so it can appear once per function, after the lock is taken: kErrorHandle for
// an unknown, unopened or non-owning handle, kErrorAccess for an unplugged device.
#define MM_OPEN_STATE                                              \
    Session* ss = session(handle);                                 \
    State* s = ss && ss->open ? stateOf(ss->serial) : nullptr;     \
    if (!s || s->openBy != handle) return kErrorHandle;            \
    if (!s->present) return kErrorAccess;

int SimulatedSdk::MV_CC_StartGrabbing(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    if (s->streaming) return kOk;
    s->streaming = true;
    s->stream = std::thread([this, s] { streamLoop(s); });
    return kOk;
}

// Unlike MM_OPEN_STATE this skips the open and presence checks, so the owner can still stop after
// an unplug.
int SimulatedSdk::MV_CC_StopGrabbing(Handle handle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Session* ss = session(handle);
    State* s = ss ? stateOf(ss->serial) : nullptr;
    if (!s || s->openBy != handle) return kErrorHandle;
    stopStream(*s, lock);
    return kOk;
}

// Holds m_mutex except while the callback runs. Width, height, format and callback are read fresh
// on every pass, so a format change or a new callback takes effect with the next frame.
void SimulatedSdk::streamLoop(State* s) {
    std::vector<uint8_t> frame;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (s->streaming) {
        const int w = s->device.width, h = s->device.height;
        // One byte per pixel in both formats, so the length is w * h.
        FrameOutInfo info{w, h, s->pixelFormat, unsigned(w * h)};
        frame.assign(size_t(w) * size_t(h), s->device.grey);
        // Even rows alternate red and green, odd rows green and blue: (0,0) red, (1,0) green,
        // (0,1) green, (1,1) blue.
        if (s->pixelFormat == kPixelBayerRG8) {
            // R G / G B cells of one flat colour.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    frame[size_t(y) * w + x] = (y % 2 == 0) ? (x % 2 == 0 ? s->device.red : s->device.green)
                                                            : (x % 2 == 0 ? s->device.green : s->device.blue);
        }
        const ImageCallback cb = s->imageCallback;
        void* user = s->imageUser;
        // At 50 frames per second 1000 / 50 gives 20 ms; integer division makes 3 fps 333 ms, and
        // the max guards against a zero or negative rate.
        const auto period = std::chrono::milliseconds(1000 / std::max(1, s->device.framesPerSecond));
        lock.unlock();
        // The frame buffer is valid only during the call; the next pass overwrites it.
        if (cb) cb(frame.data(), &info, user);
        lock.lock();
        // Returns early when stopStream clears streaming and notifies, so a stop does not wait a
        // full period.
        m_changed.wait_for(lock, period, [s] { return !s->streaming; });
    }
}

// A null callback makes the loop skip delivery while frames keep being generated.
int SimulatedSdk::MV_CC_RegisterImageCallBack(Handle handle, ImageCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    s->imageCallback = callback;
    s->imageUser = user;
    return kOk;
}

int SimulatedSdk::MV_CC_RegisterExceptionCallBack(Handle handle, ExceptionCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    s->exceptionCallback = callback;
    s->exceptionUser = user;
    return kOk;
}

int SimulatedSdk::MV_CC_GetPixelFormat(Handle handle, EnumValue* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    value->current = unsigned(s->pixelFormat);
    // A mono device lists only Mono8; a colour one also lists Bayer RG 8 and RGB 8 packed.
    value->supported = {unsigned(kPixelMono8)};
    if (s->device.colour) value->supported = {unsigned(kPixelMono8), unsigned(kPixelBayerRG8), unsigned(kPixelRgb8Packed)};
    return kOk;
}

int SimulatedSdk::MV_CC_SetEnumValue(Handle handle, const char* name, unsigned value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    const std::string n(name);
    if (n == "PixelFormat") {
        // Mono8 is always accepted, Bayer RG 8 only on a colour device, every other value is
        // refused.
        if (value != kPixelMono8 && !(s->device.colour && value == kPixelBayerRG8)) return kErrorParameter;
        s->pixelFormat = value;
        return kOk;
    }
    // Other names must already exist in the integer map; no new ones are created.
    if (!s->ints.count(n)) return kErrorParameter;
    s->ints[n] = value;
    return kOk;
}

int SimulatedSdk::MV_CC_SetFloatValue(Handle handle, const char* name, float value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    const auto it = s->floats.find(name);
    // Both ends of the range are inclusive; a refused value leaves the current one unchanged.
    if (it == s->floats.end() || value < it->second.minimum || value > it->second.maximum) return kErrorParameter;
    it->second.current = value;
    return kOk;
}

int SimulatedSdk::MV_CC_GetFloatValue(Handle handle, const char* name, FloatValue* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    const auto it = s->floats.find(name);
    if (it == s->floats.end()) return kErrorParameter;
    *value = it->second;
    return kOk;
}

int SimulatedSdk::MV_CC_SetIntValue(Handle handle, const char* name, int64_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    const std::string n(name);
    // Width and Height are read-only, and Sharpness must lie in 0 to 100; other integers are
    // stored unchecked.
    if (!s->ints.count(n) || n == "Width" || n == "Height") return kErrorParameter;
    if (n == "Sharpness" && (value < 0 || value > 100)) return kErrorParameter;
    s->ints[n] = value;
    return kOk;
}

int SimulatedSdk::MV_CC_GetIntValue(Handle handle, const char* name, int64_t* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    const auto it = s->ints.find(name);
    if (it == s->ints.end()) return kErrorParameter;
    *value = it->second;
    return kOk;
}

int SimulatedSdk::MV_CC_SetBoolValue(Handle handle, const char* name, bool value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    s->bools[name] = value;
    return kOk;
}

int SimulatedSdk::MV_CC_SetCommandValue(Handle handle, const char* name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    if (std::string(name) == "UserSetLoad") {
        s->floats["ExposureTime"].current = 10000;
        s->floats["Gain"].current = 0;
        s->floats["Gamma"].current = 1;
        s->ints["Sharpness"] = 0;
        return kOk;
    }
    return kErrorParameter;
}

int SimulatedSdk::MV_CC_GetStringValue(Handle handle, const char* name, std::string* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MM_OPEN_STATE
    if (std::string(name) != "DeviceModelName") return kErrorParameter;
    *value = s->device.info.modelName;
    return kOk;
}

// Needs neither a handle nor the lock, since it only reads and writes the caller's buffers; only
// Bayer RG 8 to RGB 8 packed is supported.
int SimulatedSdk::MV_CC_ConvertPixelType(Handle, ConvertParam* p) {
    if (!p || !p->src || !p->dst || p->srcPixelType != kPixelBayerRG8 || p->dstPixelType != kPixelRgb8Packed)
        return kErrorParameter;
    const size_t pixels = size_t(p->width) * size_t(p->height);
    // The source needs one byte per pixel and the destination three; at 64 x 48 that is 3072 and
    // 9216 bytes.
    if (p->srcLength < pixels || p->dstBufferSize < pixels * 3) return kErrorParameter;
    // Each pixel takes the red, green and blue of its 2 x 2 cell (R G / G B).
    for (int y = 0; y < p->height; ++y) {
        for (int x = 0; x < p->width; ++x) {
            // x & ~1 rounds down to the cell's even column, so x 5 uses column 4; the min keeps a
            // trailing odd column inside the image, so width 5 and x 4 give column 3.
            const int cx = std::min(x & ~1, p->width - 2), cy = std::min(y & ~1, p->height - 2);
            const uint8_t* cell = p->src + size_t(cy) * p->width + cx;
            uint8_t* out = p->dst + (size_t(y) * p->width + x) * 3;
            out[0] = cell[0];
            // The two greens are averaged with truncation: 101 and 100 give 100. A flat 200, 100,
            // 50 source comes out as 200, 100, 50 at every pixel.
            out[1] = uint8_t((cell[1] + cell[p->width]) / 2);
            out[2] = cell[p->width + 1];
        }
    }
    p->dstLength = unsigned(pixels * 3);
    return kOk;
}

}  // namespace mm::mvcc
