#pragma once
// Everything that belongs to one camera's inspection, without a widget: the camera, its saved and
// working detection parameters with their masks, its templates and ignore-point maps, the
// inspector with its models, the image buffers (raw, corrected, display) and the last result.
// The cycle judges through it; the camera view only shows it and forwards the operator's edits.

#include "inspection/Inspector.h"
#include "params/DetectParams.h"
#include "params/Limits.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace mm {

class CameraInterface;
class IgnoreMaps;
class ImageRecordTable;

class TemplateLibrary;

class CameraStation : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentNg = 3;

    // Sizes the buffers from the camera, loads templates, ignore maps and the saved parameters
    // (PARAM.db's connection) and prepares every detection in use. Without a camera (tools and
    // tests feed pictures with setRawImage) the size is given.
    CameraStation(int index, CameraInterface* camera, QObject* parent = nullptr);
    CameraStation(int index, int width, int height, QObject* parent = nullptr);
    ~CameraStation() override;

    int index() const { return m_index; }
    CameraInterface* camera() const { return m_camera; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool colour() const { return m_colour; }
    bool simulated() const;
    // A thermal camera (kind 2, or any kind with that bit): it measures the temperature regions.
    bool thermal() const;
    // Hands the saved temperature regions to a thermal camera as its measurement rules (also done
    // by every reload of the parameters).
    void handOverTemperatureRegions();

    DetectParams& savedParams() { return *m_saved; }
    const DetectParams& savedParams() const { return *m_saved; }
    DetectParams& workingParams() { return *m_working; }
    RegionMasks& masks() { return *m_masks; }
    // The masks of the working parameters, kept beside them while the operator edits.
    RegionMasks& workingMasks() { return *m_workingMasks; }
    TemplateLibrary& templates() { return *m_templates; }
    IgnoreMaps& ignoreMaps() { return *m_ignore; }
    Inspector& inspector() { return *m_inspector; }
    const InspectionResult& result() const { return m_inspector->result(); }
    bool verdictOk() const { return m_inspector->result().verdictOk; }

    // Takes the camera's newest frame into the raw buffer; true when a new one came.
    bool fetchFrame();
    // The camera's picture size while it delivers frames of another size than at start-up
    // (they are skipped until a restart); empty otherwise.
    QSize refusedFrameSize() const { return m_refusedSize; }
    // The images of the last judgement: raw as delivered, corrected as judged, and the display
    // picture the screens show.
    const cv::Mat& rawImage() const { return m_rawStale ? m_display : m_raw; }
    const cv::Mat& correctedImage() const { return m_corrected; }
    const cv::Mat& displayImage() const { return m_display; }
    // Replaces the raw image (tests and tools feed pictures this way).
    bool setRawImage(const cv::Mat& image);
    // Grows whenever the raw or the display picture changes: screens repaint only then.
    quint64 pictureVersion() const { return m_pictureVersion; }

    // Judges the raw image for detection d: raw dump when asked, corrections, display copy,
    // inspection. The result record goes to resultSink. Returns verdictOk.
    bool judge(int d, const QDateTime& cycleStart, bool saveOriginal);
    // judge in three parts, so that the cycle can run the middle part of several cameras at once:
    // beginJudge and endJudge on the GUI thread, in camera order; inspectPicture on any one
    // thread, touching nothing but this station. The result records and the record sentences of
    // the inspection are held until endJudge hands them on.
    void beginJudge(int d, bool saveOriginal);
    bool inspectPicture(int d, const QDateTime& cycleStart, const InspectionSettings& settings);
    void endJudge(int d, bool ok);
    InspectionSettings inspectionSettings() const { return settings(); }
    // The raw image into ./originalimage when the operator asked for test images.
    void dumpRaw(int d, bool saveOriginal);
    // verdictOk true and every region flag reset (no output change).
    void resetResult();

    // The raw image becomes template 0 of detection d (and the display picture).
    bool SaveReTrainImage(int d);
    // Rebuilds the models of detection d (or of every detection in use) from the saved
    // parameters, templates and ignore maps.
    void prepare(int d);
    void prepareAll();
    // The two halves of prepare: the region models with the check map (after templates or
    // regions changed), and the target positioning model with the feature reference (after a
    // positioning or angle-correction region changed).
    void prepareRegions(int d);
    void preparePositioning(int d);
    // Operator-marked ignore points: every pixel the last judgement of detection d flagged as
    // faulty that lies inside the bounding rectangle of one of d's regions is ignored from now
    // on, and the map is saved. The models take it up at the next prepare(d). Returns the number
    // of points newly marked; 0, and nothing written, when that judgement raised no alarm.
    int markIgnorePoints(int d);
    // Reloads the saved parameters (after the editor saved them) and prepares every detection.
    bool reloadParams();

    // Image-record pictures: the annotated corrected image into the NG (slot 0) or OK (slot 1)
    // record of detection d; and the alarm-clearing caption by clearing state (4, 5, 7, 8), which
    // returns the state that follows.
    void SaveFailImage(int d, int slot, bool doorTriggered, ImageRecordTable& table);
    int UpdateFailImage(int d, int slot, int state, ImageRecordTable& table, bool switchToMold = false);
    QImage composeRecordPicture(int d, bool ok, bool doorTriggered, ImageRecordTable* table) const;

    // The ring of the three most recent NG pictures of each detection.
    void keepRecentNg(int d);
    const cv::Mat& recentNg(int d, int n) const { return m_recentNg[size_t(d)][size_t(n)]; }
    int recentNgNext(int d) const { return m_recentNgNext[size_t(d)]; }

    // Cycle marks per detection slot.
    std::array<bool, kMaxDetections> ngCleared{};
    std::array<bool, kMaxDetections> learnPending{};
    bool justResampled = false;
    // Kept by the camera supervision: false while the camera is lost.
    bool connected = true;
    // A simulated camera standing in for a missing one: no camera looks at the mold, so nothing
    // it shows may be judged (the cycle holds the clamp as for a lost camera).
    bool standIn = false;

    // Where the result records and the "REG RUN ERROR" sentences go.
    std::function<void(const InspectionRecord&)> resultSink;
    // The record of the last judgement (empty when no region was judged).
    const InspectionRecord& lastRecord() const { return m_lastRecord; }
    std::function<void(const QString&)> recordWriter;

signals:
    // A judgement of this camera ended NG (the view starts its alarm blink).
    void judgedNg(int detection);

private:
    void build();
    InspectionSettings settings() const;

    int m_index;
    CameraInterface* m_camera;
    int m_width = 0;
    int m_height = 0;
    bool m_colour = false;
    int m_slots = 2;
    std::unique_ptr<DetectParams> m_saved;
    std::unique_ptr<DetectParams> m_working;
    std::unique_ptr<RegionMasks> m_masks;
    std::unique_ptr<RegionMasks> m_workingMasks;
    std::unique_ptr<TemplateLibrary> m_templates;
    std::unique_ptr<IgnoreMaps> m_ignore;
    std::unique_ptr<Inspector> m_inspector;
    InspectionRecord m_record;  // of the judgement in progress, handed on when it ends
    InspectionRecord m_lastRecord;
    QStringList m_heldSentences;
    bool m_judging = false;
    std::vector<RegionInput> m_regions;
    // Brings the raw buffer back to the newest frame after a judgement took it over (no new frame
    // came since).
    void restoreRaw();

    cv::Mat m_raw, m_corrected, m_display;
    // The raw buffer holds an older picture: the newest frame is the one in m_display.
    bool m_rawStale = false;
    quint64 m_pictureVersion = 0;
    size_t m_skippedFrameBytes = 0;  // frame length last refused, reported once
    QSize m_refusedSize;
    std::array<std::array<cv::Mat, kRecentNg>, kMaxDetections> m_recentNg;
    std::array<int, kMaxDetections> m_recentNgNext{};
    // The alarm map of each detection's last NG judgement (empty after an OK one); the
    // inspector's own map belongs to whatever it judged or previewed last.
    std::array<cv::Mat, kMaxDetections> m_lastAlarm;
};

}  // namespace mm
