/*
 * Ties one camera, or none with a given size, to its inspection state. build sizes the buffers,
 * loads templates, ignore maps and parameters, and prepares every detection. fetchFrame fills
 * m_raw from the camera, and a judgement runs beginJudge, inspectPicture and endJudge: it saves
 * the raw frame, corrects it into m_display, or swaps the two buffers, and then inspects it,
 * flushes held record sentences, passes on the record and keeps the alarm map. m_rawStale marks
 * that m_raw holds an old buffer after a swap. The record pictures shown in the image record table
 * are drawn from m_corrected.
 */
#include "core/CameraStation.h"

#include "cameras/CameraInterface.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/RegionInputs.h"
#include "inspection/TemplateLibrary.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "records/RawImageWriter.h"
#include "records/ResultRecordQueue.h"
#include "service/DialogService.h"
#include "text/TextTable.h"

#include <QDebug>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <utility>

namespace mm {

namespace {

QImage toRgb32(const cv::Mat& image) {
    if (image.empty()) return QImage();
    if (image.type() == CV_8UC4) {
        // The QImage only wraps the Mat's memory, so it is copied; the grey branch needs no copy
        // because convertToFormat makes a new image.
        return QImage(image.data, image.cols, image.rows, int(image.step), QImage::Format_RGB32).copy();
    }
    QImage gray(image.data, image.cols, image.rows, int(image.step), QImage::Format_Grayscale8);
    return gray.convertToFormat(QImage::Format_RGB32);
}

// The limit text of a region label: what the value is compared with.
QString limitText(const DetectParams& p, int d, int i, const SystemParams& live) {
    const int f = p.functionCode[d][i];
    if (f == FunctionSimilarity) return QString::number(p.paramB[d][i]);
    if (f == FunctionSpot) return QStringLiteral("%1--%2").arg(p.paramB[d][i]).arg(p.paramC[d][i]);
    if (f == FunctionTemperature)
        return QStringLiteral("%1--%2").arg(qint16(p.paramB[d][i] & 0xFFFF)).arg(qint16(p.paramC[d][i] & 0xFFFF));
    // Defect regions show the live alarm area unless all algorithm parameters are to be shown.
    if (live.showAllAlgoParams != 0 || f != FunctionDefect) return QString::number(p.paramC[d][i]);
    return QString::number(live.alarmArea);
}

}  // namespace

CameraStation::CameraStation(int index, CameraInterface* camera, QObject* parent)
    : QObject(parent), m_index(index), m_camera(camera) {
    // Without a size from the camera, the buffers take whatever m_width and m_height already hold.
    if (m_camera) m_camera->imageSize(&m_width, &m_height);
    build();
}

CameraStation::CameraStation(int index, int width, int height, QObject* parent)
    : QObject(parent), m_index(index), m_camera(nullptr), m_width(width), m_height(height) {
    build();
}

void CameraStation::build() {
    setObjectName(QStringLiteral("CameraStation%1").arg(m_index + 1));
    m_colour = startupCopies().colorAsMono != 0;
    m_slots = detectSlotCount();
    const int type = m_colour ? CV_8UC4 : CV_8UC1;
    m_raw = cv::Mat::zeros(m_height, m_width, type);
    // Assigning a cv::Mat shares its buffer, so m_corrected shows m_raw until the first
    // inspection.
    m_corrected = m_raw;
    m_display = cv::Mat::zeros(m_height, m_width, type);

    // Templates and ignore maps only for the detections the machine has: each is a whole picture.
    m_templates = std::make_unique<TemplateLibrary>(m_index, m_width, m_height, m_slots,
                                                    startupCopies().templateCount, m_colour);
    m_templates->loadTemplates();
    m_ignore = std::make_unique<IgnoreMaps>(m_index, m_width, m_height, m_slots);
    m_ignore->loadIgnoreMaps();
    m_saved = std::make_unique<DetectParams>(m_index);
    m_working = std::make_unique<DetectParams>(m_index);
    m_masks = std::make_unique<RegionMasks>();
    m_workingMasks = std::make_unique<RegionMasks>();
    m_inspector = std::make_unique<Inspector>(m_index, m_width, m_height);
    m_inspector->recordWriter = [this](const QString& sentence) {
        // During a judgement the sentence waits for endJudge, which runs on the GUI thread.
        if (m_judging)
            m_heldSentences << sentence;
        else if (recordWriter)
            recordWriter(sentence);
    };
    // Thermal cameras measure their temperature regions themselves; the inspection asks them.
    m_inspector->temperatureReader = [this](const QJsonObject& request) -> std::optional<int> {
        if (!thermal()) return std::nullopt;
        QVariant answer;
        // A missing answer or one that is not a number gives no value; a number is rounded, so
        // 36.6 becomes 37.
        m_camera->getParam(request, &answer, 0);
        bool ok = false;
        const double value = answer.toDouble(&ok);
        if (!answer.isValid() || !ok) return std::nullopt;
        return int(std::lround(value));
    };
    reloadParams();
}

CameraStation::~CameraStation() = default;

// Bit 2 of the kind: a thermal channel (2) counts, a visible channel (1) and a simulated camera
// (0) do not.
bool CameraStation::thermal() const { return m_camera && (m_camera->cameraKind() & 2) != 0; }

void CameraStation::handOverTemperatureRegions() {
    // The saved parameters are handed over, not the working copy being edited.
    if (thermal()) m_camera->setParam(detectParamsHandOver(m_saved.get()), 0);
}

bool CameraStation::simulated() const { return m_camera && m_camera->cameraKind() == 0; }

InspectionSettings CameraStation::settings() const {
    return InspectionSettings::from(liveParams(), startupCopies());
}

bool CameraStation::reloadParams() {
    const bool ok = m_saved->load(m_width, m_height, m_masks.get());
    if (!ok) qWarning() << "camera" << m_index + 1 << ": its detection parameters cannot be read";
    // One dialog note for each damaged detection.
    for (int n = 0; n < m_saved->damagedDetections; ++n) dialogs().note(tz("相机参数文件打开错误！"));
    *m_working = *m_saved;
    *m_workingMasks = *m_masks;
    // Every detection is prepared from the new parameters before the thermal regions are handed
    // over.
    prepareAll();
    handOverTemperatureRegions();
    return ok;
}

bool CameraStation::fetchFrame() {
    if (!m_camera) return false;
    // A camera that came back with another size or colour mode than at start-up delivers frames
    // that do not fit the regions, templates and buffers: a smaller one would be read with the
    // wrong line length and judged as a picture. Such frames are skipped until a restart.
    const size_t bytes = m_camera->frameByteLength();
    // The byte length must match the buffer made at start-up: a 640 x 480 grey buffer holds 307200
    // bytes, so a camera now delivering 1228800 colour bytes is refused.
    if (m_raw.total() * m_raw.elemSize() != bytes) {
        // The warning is given once for each new frame length, not for every frame.
        if (bytes != m_skippedFrameBytes) {
            int w = 0, h = 0;
            m_camera->imageSize(&w, &h);
            m_refusedSize = QSize(w, h);
            // A camera that does not tell its size: the frame length stands for it.
            if (m_refusedSize.isEmpty()) m_refusedSize = QSize(int(bytes), 1);
            qWarning() << "camera" << m_index + 1 << "delivers frames of" << bytes << "bytes, the start-up size has"
                       << m_raw.total() * m_raw.elemSize() << "; frames skipped until a restart";
            m_skippedFrameBytes = bytes;
        }
        return false;
    }
    m_skippedFrameBytes = 0;
    m_refusedSize = QSize();
    // fetchImage fills m_raw's whole buffer, and the picture version advances only when the camera
    // reports a new frame.
    const bool fresh = m_camera->fetchImage(m_raw.data);
    if (fresh) {
        m_rawStale = false;
        ++m_pictureVersion;
    }
    return fresh;
}

bool CameraStation::setRawImage(const cv::Mat& image) {
    // Only a picture of the same size and type is taken, so no buffer is ever reallocated here.
    if (image.size() != m_raw.size() || image.type() != m_raw.type()) {
        qWarning() << "camera" << m_index + 1 << ": a picture of another size or depth is not taken";
        return false;
    }
    image.copyTo(m_raw);
    m_rawStale = false;
    ++m_pictureVersion;
    return true;
}

void CameraStation::restoreRaw() {
    // After a swap m_raw holds the earlier display buffer; when no new frame has replaced it, the
    // judged picture is copied back so m_raw shows the last picture again.
    if (!m_rawStale) return;
    m_display.copyTo(m_raw);
    m_rawStale = false;
}

void CameraStation::dumpRaw(int d, bool saveOriginal) {
    restoreRaw();
    // The file takes 1-based camera and detection numbers.
    if (saveOriginal) RawImageWriter::save(m_index + 1, d + 1, m_raw.data, m_width, m_height, m_colour);
}

bool CameraStation::judge(int d, const QDateTime& cycleStart, bool saveOriginal) {
    beginJudge(d, saveOriginal);
    const bool ok = inspectPicture(d, cycleStart, settings());
    endJudge(d, ok);
    return ok;
}

void CameraStation::beginJudge(int d, bool saveOriginal) {
    dumpRaw(d, saveOriginal);
    // The flag is set after the dump, so only sentences from the inspection itself are held.
    m_judging = true;
}

bool CameraStation::inspectPicture(int d, const QDateTime& cycleStart, const InspectionSettings& s) {
    // The picture is brought into the geometry of the templates before it is shown and judged.
    restoreRaw();
    const cv::Mat& corrected = m_inspector->correct(d, m_raw, s);
    // Matching data pointers mean the corrector returned m_raw itself.
    if (corrected.data == m_raw.data) {
        // Nothing was corrected: the frame itself is kept as the judged picture and the camera
        // delivers its next frame into the other buffer, which spares a copy of the image.
        std::swap(m_raw, m_display);
        // m_raw now holds the old display buffer until fetchFrame, setRawImage or restoreRaw
        // refills it.
        m_rawStale = true;
    } else {
        corrected.copyTo(m_display);
    }
    // m_corrected shares m_display's buffer, so the record picture shows the judged picture.
    m_corrected = m_display;
    ++m_pictureVersion;
    m_record = InspectionRecord();
    m_record.cycleStart = cycleStart;
    return inspectDetection(*m_inspector, d, m_corrected, *m_saved, m_masks.get(), s, &m_record);
}

void CameraStation::endJudge(int d, bool ok) {
    m_judging = false;
    // The held list is emptied before writing, so the next judgement starts with none.
    const QStringList sentences = std::exchange(m_heldSentences, QStringList());
    if (recordWriter)
        for (const QString& sentence : sentences) recordWriter(sentence);
    if (!m_record.empty()) {
        // A set resultSink takes the record instead of the shared queue.
        if (resultSink)
            resultSink(m_record);
        else
            resultRecordQueue().push(m_record);
    }
    m_lastRecord = std::exchange(m_record, InspectionRecord());
    if (d >= 0 && d < kMaxDetections) {
        if (ok)
            m_lastAlarm[size_t(d)].release();
        else
            m_inspector->result().alarmMap.copyTo(m_lastAlarm[size_t(d)]);
    }
    if (!ok) emit judgedNg(d);
}

void CameraStation::resetResult() {
    InspectionResult& r = m_inspector->result();
    // Every region's flag goes back to OK along with the verdict.
    r.verdictOk = true;
    r.regionOk.fill(1);
}

bool CameraStation::SaveReTrainImage(int d) {
    restoreRaw();
    // The template is resampled from m_raw, which then becomes the shown picture.
    if (!m_templates->resample(d, m_raw)) {
        qWarning() << "camera" << m_index + 1 << ": detection" << d + 1 << "could not be resampled";
        return false;
    }
    m_raw.copyTo(m_display);
    ++m_pictureVersion;
    justResampled = true;
    return true;
}

void CameraStation::prepare(int d) {
    const InspectionSettings s = settings();
    // Region models are trained before the positioning target and the feature reference are
    // prepared.
    trainRegionModels(*m_inspector, d, *m_saved, m_masks.get(), *m_templates, *m_ignore, s);
    prepareTarget(*m_inspector, d, *m_saved, m_masks.get(), *m_templates, s);
    prepareFeatureReference(*m_inspector, d, *m_saved, m_masks.get(), *m_templates, s);
}

void CameraStation::prepareRegions(int d) {
    trainRegionModels(*m_inspector, d, *m_saved, m_masks.get(), *m_templates, *m_ignore, settings());
}

void CameraStation::preparePositioning(int d) {
    const InspectionSettings s = settings();
    prepareTarget(*m_inspector, d, *m_saved, m_masks.get(), *m_templates, s);
    prepareFeatureReference(*m_inspector, d, *m_saved, m_masks.get(), *m_templates, s);
}

void CameraStation::prepareAll() {
    for (int d = 0; d < m_slots; ++d) prepare(d);
    // The change flag is cleared only after all the detections have been prepared.
    m_templates->changed = false;
}

int CameraStation::markIgnorePoints(int d) {
    if (d < 0 || d >= kMaxDetections || d >= m_ignore->detectionCount()) return 0;
    const cv::Mat& alarm = m_lastAlarm[size_t(d)];
    cv::Mat map = m_ignore->map(d);
    // The alarm map must be a grey 8-bit map of the ignore map's size, else nothing is marked.
    if (alarm.empty() || alarm.size() != map.size() || alarm.type() != CV_8UC1) return 0;
    // Only what lies within the detection's regions: the display shows no more than that.
    cv::Mat within = cv::Mat::zeros(map.size(), CV_8UC1);
    const cv::Rect image(0, 0, map.cols, map.rows);
    for (const ROIInterface* region : m_saved->regions[d]) {
        if (!region) continue;
        const QRect& b = region->bounds;
        const cv::Rect r = cv::Rect(b.left(), b.top(), b.width(), b.height()) & image;
        if (!r.empty()) within(r).setTo(255);
    }
    // New points are alarm pixels inside a region's bounds that are not yet ignored.
    cv::Mat fresh = (alarm != 0) & within & (map == 0);
    const int marked = cv::countNonZero(fresh);
    if (marked == 0) return 0;
    map.setTo(255, fresh);
    // A failed save only warns; the count of newly marked pixels is still returned.
    if (!m_ignore->saveIgnoreMap(d))
        qWarning() << "camera" << m_index + 1 << ": the ignore points of detection" << d + 1
                   << "could not be saved";
    return marked;
}

void CameraStation::keepRecentNg(int d) {
    if (d < 0 || d >= kMaxDetections) return;
    int& next = m_recentNgNext[size_t(d)];
    // Each detection keeps a ring of kRecentNg pictures, and the oldest is overwritten once the
    // ring is full.
    m_corrected.copyTo(m_recentNg[size_t(d)][size_t(next)]);
    next = (next + 1) % kRecentNg;
}

QImage CameraStation::composeRecordPicture(int d, bool ok, bool doorTriggered, ImageRecordTable* table) const {
    QImage picture = toRgb32(m_corrected);
    if (picture.isNull()) return picture;
    // Pictures wider than 640 pixels get the larger font and lower text lines.
    const bool large = m_width > 640;
    QPainter painter(&picture);
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(large ? 26 : 16);
    painter.setFont(font);
    painter.setPen(ok ? Qt::green : Qt::red);
    painter.drawText(QPoint(5, large ? 80 : 25), ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    if (doorTriggered) painter.drawText(QPoint(5, large ? 110 : 55), tz("安全门触发检测"));

    const DetectParams& p = *m_saved;
    const InspectionResult& r = m_inspector->result();
    const SystemParams& live = liveParams();
    const int count = p.regionCount[d];
    for (int i = 0; i < count && i < kMaxRegions; ++i) {
        const ROIInterface* region = p.regions[d].value(i);
        if (!region) continue;
        const int slot = regionSlot(d, i);
        const bool regionOk = r.regionOk[size_t(slot)] != 0;
        if (!regionOk) {
            // The table gets the failing region's 1-based number.
            if (table) table->noteFailingRegion(m_index, d, i + 1);
            painter.setPen(Qt::red);
            for (int n = 0; n < r.alarmRectCount[size_t(slot)] && n < kMaxAlarmRects; ++n) {
                const AlarmRect& a = r.rect(slot, n);
                // The right and bottom of an AlarmRect lie outside it, while the two points of
                // this QRect are included, hence the minus 1.
                painter.drawRect(QRect(QPoint(a.left, a.top), QPoint(a.right - 1, a.bottom - 1)));
            }
        }
        painter.setPen(regionOk ? Qt::green : Qt::red);
        region->paint(painter);
        const QString value = QString::number(r.regionValue[size_t(slot)]);
        // The limit is left out when there are more than 10 regions or the region starts within
        // 165 pixels of the right edge.
        const bool shortLabel = count > 10 || region->bounds.left() > m_width - 165;
        const QString label = shortLabel ? QStringLiteral("%1:%2").arg(i + 1).arg(value)
                                         : QStringLiteral("%1:%2/%3").arg(i + 1).arg(limitText(p, d, i, live), value);
        QPoint at = region->anchor();
        // The label goes 26 pixels above the anchor, unless that would run off the top.
        if (at.y() >= 26) at.ry() -= 26;
        painter.drawText(QRect(at, QSize(400, 25)), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    return picture;
}

void CameraStation::SaveFailImage(int d, int slot, bool doorTriggered, ImageRecordTable& table) {
    // Only the OK slot is drawn as OK.
    const QImage picture = composeRecordPicture(d, slot == ImageRecordTable::OkSlot, doorTriggered, &table);
    table.fillSlot(m_index, d, slot, picture);
}

int CameraStation::UpdateFailImage(int d, int slot, int state, ImageRecordTable& table, bool switchToMold) {
    QString caption;
    int next = state;
    // States 4 and 5 lead to 9, 7 to 8 and 8 to 10; any other state is returned unchanged and
    // nothing is drawn.
    switch (state) {
    case 4: caption = tz("警报解除方法：") + tz("不检测此模"); next = 9; break;
    case 5: caption = tz("警报解除方法：") + tz("添加为模板"); next = 9; break;
    case 7:
        caption = tz("警报解除方法：") + (switchToMold ? tz("重新检测切换到模腔检测") : tz("重新检测"));
        next = 8;
        break;
    case 8: caption = tz("重检合格图片"); next = 10; break;
    default: return state;
    }
    QImage picture = table.readSlot(m_index, d, slot);
    // The next state is returned even when the slot holds no picture.
    if (picture.isNull()) return next;
    QPainter painter(&picture);
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(m_width > 640 ? 26 : 16);
    painter.setFont(font);
    painter.setPen(Qt::red);
    painter.drawText(QPoint(55, m_width > 640 ? 80 : 25), caption);
    // Painting is ended before the picture is stored back in the table.
    painter.end();
    table.fillSlot(m_index, d, slot, picture);
    return next;
}

}  // namespace mm
