#pragma once
// The monitor without windows, for the cycle's tests: a provisioned work folder with its
// databases, regions and templates written the way the area editor writes them, one inspection
// station per camera fed with pictures by the test, the image-record table and its filing thread,
// the signal rules, the IO link and the cycle. The link polls a board only when the test starts
// it; without a board the test hands input words in as a status frame would.

#include "cameras/CameraInterface.h"
#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "io/ControlPort.h"
#include "io/SignalState.h"
#include "records/ImageRecordTable.h"
#include "records/SaveFialImageThread.h"
#include "service/DialogService.h"

#include <QStringList>
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mmtest {

constexpr int kRigWidth = 160;
constexpr int kRigHeight = 120;

// A camera picture: steel plate with a dark cavity; an NG picture has a bright speck inside the
// region every detection watches (x 30..130, y 20..100).
cv::Mat rigPicture(bool ng, int width = kRigWidth, int height = kRigHeight);

// Operation-log sentences of RECORD.db, oldest first.
QStringList recordSentences();

struct CycleRig {
    // Databases of a freshly provisioned folder, factory settings in liveParams, dialogs scripted
    // (questions answered Yes) and the text tables in Chinese.
    CycleRig();
    ~CycleRig();
    CycleRig(const CycleRig&) = delete;
    CycleRig& operator=(const CycleRig&) = delete;

    // After the test adjusted liveParams: run flags and start-up copies, one defect region per
    // detection in use and the good picture as its template for every camera (unless
    // writeSetup is false; regionsHook may add to the regions before they are saved), the
    // stations showing good pictures (or taking frames from the given cameras), the link on
    // device (not yet polling) and the cycle started.
    void build(int cameras = 1, const QString& device = QString(), bool writeSetup = true,
               const std::vector<mm::CameraInterface*>& cameraObjects = {});
    std::function<void(mm::DetectParams&)> regionsHook;
    // Called after every detection of all cameras, before anything else hears of it.
    std::function<void(int stage, bool ok)> onDetection;
    // The IO thread polls the board from now on.
    void startIo();
    // An input word as a status frame would bring it, without a board.
    void feedInputs(std::uint32_t word);
    void setPicture(int camera, bool ng);
    void setPictures(bool ng);

    // Logical state of output k in an output word (active: clamp or ejector prohibited, alarm on).
    static bool active(std::uint32_t word, int k);
    std::uint32_t desired() const { return port->desiredOutputs(); }
    bool activeNow(int k) const { return active(desired(), k); }

    // Lets timers and queued signals run until the condition holds; false after the deadline (a
    // failure bound only).
    static bool waitUntil(const std::function<bool()>& done, int deadlineMs = 20000);
    // Lets the cycle run n more passes.
    bool runPasses(int n);

    int detectionsOf(int stage) const;

    std::unique_ptr<mm::SignalState> signalState;
    std::unique_ptr<mm::ControlPort> port;
    std::unique_ptr<mm::ImageRecordTable> table;
    std::unique_ptr<mm::CycleController> cycle;
    std::vector<std::unique_ptr<mm::CameraStation>> stations;
    std::unique_ptr<mm::SaveFialImageThread> filer;
    mm::ScriptedDialogService* dialogs = nullptr;

    // What the cycle said, in order.
    std::vector<std::pair<int, bool>> detections;  // stage, all OK
    std::vector<std::uint32_t> words;              // every published word that differed
    std::array<int, 8> delayTicks{};
    QStringList messages;
    int hiddenMessages = 0;
    int passes = 0;
    std::vector<QDateTime> cycleStarts;
    int ngReviews = 0, areaSettings = 0, ngReviewsLeft = 0;
};

}  // namespace mmtest
