/*
 * Judges one picture offline, the way the monitor would for one camera and one detection, and
 * returns a JSON object with the verdict, each region's numbers, the correction outcome and the
 * record sentences; on any refusal it returns an object holding only "error". The request is
 * checked first, then the image header, then PARAM.db is opened read-only, the system settings are
 * loaded in a scratch folder, and the full image is read and checked against the camera's depth.
 * Detection parameters, templates and ignore maps are then loaded, the inspector is trained and
 * prepared, and the image is corrected and inspected before everything is serialised. Each
 * database connection gets its own name and is removed when its ReadOnlyDb leaves scope.
 */
#include "tools/judge-image/JudgeImage.h"

#include "inspection/BmpIO.h"
#include "inspection/IgnoreMaps.h"
#include "inspection/Inspector.h"
#include "inspection/RegionFunctionBehaviour.h"
#include "inspection/RegionInputs.h"
#include "inspection/TemplateLibrary.h"
#include "params/DetectParams.h"
#include "params/SystemParamStore.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>
#include <cstring>
#include <memory>

namespace mm {

namespace {

// Every refusal takes this shape: the reason is logged through qCritical, and the returned
// object's only key is "error", so callers can return it directly.
QJsonObject failure(const QString& reason) {
    qCritical("judge-image: %s", qPrintable(reason));
    QJsonObject o;
    o.insert(QStringLiteral("error"), reason);
    return o;
}

// A read-only connection that is closed and removed with this object.
class ReadOnlyDb {
public:
    // A UUID in the connection name keeps two instances alive at once (PARAM.db and SN.db) apart
    // in Qt's process-wide connection registry.
    ReadOnlyDb(const QString& path)
        : m_name(QStringLiteral("judgeImage-") + QUuid::createUuid().toString(QUuid::Id128)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // The && short-circuits, so open() is never attempted on a missing file and m_open stays
        // false.
        m_open = QFileInfo::exists(path) && db.open();
    }
    // The inner block destroys the QSqlDatabase handle before removeDatabase runs; Qt warns about
    // a connection still in use if a handle outlives the removal.
    ~ReadOnlyDb() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    const QString& name() const { return m_name; }

private:
    QString m_name;
    bool m_open = false;
};

// The image as the camera would deliver it: gray bytes, or 32-bit pixels while colorAsMono.
cv::Mat cameraImage(const QImage& image, bool colour) {
    // RGB32 stores 4 bytes per pixel, which matches CV_8UC4; Grayscale8 stores 1 byte, which
    // matches CV_8UC1.
    const QImage converted = image.convertToFormat(colour ? QImage::Format_RGB32
                                                          : QImage::Format_Grayscale8);
    cv::Mat out(converted.height(), converted.width(), colour ? CV_8UC4 : CV_8UC1);
    // Rows are copied one at a time because QImage pads each scanline to 4 bytes while the Mat
    // here is unpadded: a 10-pixel gray row takes 12 bytes in the QImage and only 10 in the Mat.
    const size_t rowBytes = size_t(converted.width()) * (colour ? 4u : 1u);
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(out.ptr(y), converted.constScanLine(y), rowBytes);
    return out;
}

// Reads the picture with the checks a template file gets: BMP files through the checked reader,
// and the depth must be the camera's (8-bit gray, or 32-bit while colorAsMono).
bool readCameraImage(const QString& path, bool colour, QImage* image, QString* reason) {
    // The extension test ignores case, so ".BMP" also goes through the checked reader.
    if (path.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive)) {
        if (!readBmpChecked(path, image, reason)) return false;
    } else {
        QImageReader reader(path);
        *image = reader.read();
        if (image->isNull()) {
            *reason = reader.errorString();
            return false;
        }
    }
    // A gray camera needs depth 8 and colorAsMono needs depth 32; any other depth is refused, and
    // the reason names both the needed and the actual depth.
    const int depth = colour ? 32 : 8;
    if (image->depth() != depth) {
        *reason = QStringLiteral("not an %1-bit picture (it reads as %2-bit pixels), as neither a "
                                 "template of this camera could be")
                      .arg(depth)
                      .arg(image->depth());
        return false;
    }
    return true;
}

// Converting to double first makes every element type serialise the same way; a 3x3 homography
// becomes three arrays of three numbers.
QJsonArray matrixJson(const cv::Mat& m) {
    QJsonArray rows;
    cv::Mat d;
    m.convertTo(d, CV_64F);
    for (int y = 0; y < d.rows; ++y) {
        QJsonArray row;
        for (int x = 0; x < d.cols; ++x) row.append(d.at<double>(y, x));
        rows.append(row);
    }
    return rows;
}

// The rectangle is written as [x, y, width, height].
QJsonArray rectJson(const cv::Rect& r) { return QJsonArray{r.x, r.y, r.width, r.height}; }

// What the corrections did with the image: found offset, angle, score and homography.
QJsonObject correctionJson(const Inspector& inspector, int d) {
    // The alignment details are written only when feature correction is on, and the homography
    // only when it is non-empty.
    const CorrectionOutcome& c = inspector.correction();
    const TargetLocator& targets = inspector.corrector().targets();
    QJsonObject features;
    features.insert(QStringLiteral("on"), c.featureOn);
    if (c.featureOn) {
        features.insert(QStringLiteral("applied"), c.featureApplied);
        features.insert(QStringLiteral("pointPairs"), c.alignment.pointPairs);
        if (!c.alignment.homography.empty())
            features.insert(QStringLiteral("homography"), matrixJson(c.alignment.homography));
        if (!c.featureNote.isEmpty()) features.insert(QStringLiteral("note"), c.featureNote);
    }
    QJsonObject target;
    target.insert(QStringLiteral("on"), c.targetOn);
    if (c.targetOn) {
        target.insert(QStringLiteral("found"), c.match.found);
        target.insert(QStringLiteral("score"), double(c.match.score));
        target.insert(QStringLiteral("offset"), QJsonArray{c.shift.x, c.shift.y});
        target.insert(QStringLiteral("angle"), c.match.angle);
        target.insert(QStringLiteral("applied"), c.targetApplied);
        // The target and search rectangles come from the locator for detection d, not from the
        // match result.
        target.insert(QStringLiteral("targetRect"), rectJson(targets.targetRect(d)));
        target.insert(QStringLiteral("searchRect"), rectJson(targets.searchRect(d)));
        if (!c.targetNote.isEmpty()) target.insert(QStringLiteral("note"), c.targetNote);
    }
    QJsonObject out;
    out.insert(QStringLiteral("angleCorrection"), features);
    out.insert(QStringLiteral("motionCorrection"), target);
    return out;
}

// Per region of d: its numbers, whether it is judged, its value, verdict and alarm rectangles.
QJsonArray regionsJson(const DetectParams& detectParams, int d, const InspectionResult& res) {
    QJsonArray regions;
    // The loop is bounded both by the detection's region count and by kMaxRegions, so extra
    // regions are never reported.
    for (int i = 0; i < detectParams.regions[d].size() && i < kMaxRegions; ++i) {
        // u is the region's slot in the inspection result's arrays (value, ok flag, alarm
        // rectangles), while i indexes the detection's parameter tables.
        const int u = regionSlot(d, i);
        const int f = detectParams.functionCode[d][i];
        // A null region entry gives a default QRect, so its rect is written as [0, 0, 0, 0].
        const QRect b = detectParams.regions[d][i] ? detectParams.regions[d][i]->bounds : QRect();
        QJsonObject r;
        // The index is reported 1-based.
        r.insert(QStringLiteral("index"), i + 1);
        r.insert(QStringLiteral("function"), f);
        r.insert(QStringLiteral("paramA"), detectParams.paramA[d][i]);
        r.insert(QStringLiteral("paramB"), detectParams.paramB[d][i]);
        r.insert(QStringLiteral("paramC"), detectParams.paramC[d][i]);
        r.insert(QStringLiteral("rect"), QJsonArray{b.left(), b.top(), b.width(), b.height()});
        r.insert(QStringLiteral("judged"), behaviourOf(f).judged());
        r.insert(QStringLiteral("value"), res.regionValue[size_t(u)]);
        r.insert(QStringLiteral("ok"), res.regionOk[size_t(u)] != 0);
        QJsonArray rects;
        for (int n = 0; n < res.alarmRectCount[size_t(u)]; ++n) {
            const AlarmRect& a = res.rect(u, n);
            // Alarm rectangles are written as [left, top, right, bottom], unlike the region rect's
            // [left, top, width, height].
            rects.append(QJsonArray{a.left, a.top, a.right, a.bottom});
        }
        r.insert(QStringLiteral("alarmRects"), rects);
        regions.append(r);
    }
    return regions;
}

}  // namespace

QJsonObject judgeImage(const JudgeRequest& request) {
    const QDir work(request.workdir);
    // Cheap request checks come first, before any file is read.
    if (request.workdir.isEmpty() || !work.exists())
        return failure(QStringLiteral("work folder %1 does not exist").arg(request.workdir));
    if (request.camera < 1 || request.camera > kMaxCameras)
        return failure(QStringLiteral("camera %1 is not 1..%2").arg(request.camera).arg(kMaxCameras));
    if (request.detection < 1 || request.detection > kMaxDetections)
        return failure(
            QStringLiteral("detection %1 is not 1..%2").arg(request.detection).arg(kMaxDetections));
    // The header alone first: a small file may claim a picture far larger than any camera's.
    QSize claimed;
    QString reason;
    if (!checkImageHeader(request.imagePath, &claimed, &reason))
        return failure(QStringLiteral("image %1 refused: %2").arg(request.imagePath, reason));
    // The request numbers are 1-based; the camera and detection are converted to 0-based indexes
    // here.
    const int camera = request.camera - 1;
    const int d = request.detection - 1;

    // PARAM.db is required. SN.db is opened without checking whether it opened, and the store gets
    // its connection name either way.
    ReadOnlyDb paramDb(work.filePath(QStringLiteral("PARAM.db")));
    if (!paramDb.open())
        return failure(QStringLiteral("PARAM.db of %1 cannot be opened").arg(request.workdir));
    ReadOnlyDb serialDb(work.filePath(QStringLiteral("SN.db")));

    // The settings as the monitor reads them. The store also touches its side files in the
    // current folder; a scratch folder keeps the work folder untouched.
    SystemParams params;
    {
        // When the scratch folder cannot be made, the current folder is left unchanged and the
        // store runs in the caller's folder.
        QTemporaryDir scratch;
        const QString previous = QDir::currentPath();
        if (scratch.isValid()) QDir::setCurrent(scratch.path());
        // sysadd.txt is copied into the scratch folder so the store finds it in its current folder
        // without touching the work folder's copy.
        if (QFileInfo::exists(work.filePath(QStringLiteral("sysadd.txt"))) && scratch.isValid())
            QFile::copy(work.filePath(QStringLiteral("sysadd.txt")),
                        QDir(scratch.path()).filePath(QStringLiteral("sysadd.txt")));
        SystemParamStore store(paramDb.name(), serialDb.name());
        store.load(params);
        // The previous folder is restored before the scratch folder is deleted at the end of the
        // block.
        QDir::setCurrent(previous);
    }
    // The startup copies are taken from the settings just loaded, so the inspection sees the
    // values the monitor would have at startup.
    StartupCopies startup;
    startup.colorAsMono = params.colorAsMono;
    startup.grayChannel = params.grayChannel;
    startup.templateCount = params.templateCount;
    const InspectionSettings settings = InspectionSettings::from(params, startup);

    QImage image;
    if (!readCameraImage(request.imagePath, settings.colorAsMono, &image, &reason))
        return failure(QStringLiteral("image %1 refused: %2").arg(request.imagePath, reason));
    // The picture's own size drives the detection parameters, templates, ignore maps and inspector
    // below.
    const int width = image.width();
    const int height = image.height();

    DetectParams detectParams(camera);
    auto masks = std::make_unique<RegionMasks>();
    if (!detectParams.load(width, height, masks.get(), paramDb.name()))
        return failure(QStringLiteral("table %1 cannot be read").arg(DetectParams::tableName(camera)));

    // The template count is at least 1 even when the settings hold 0, and this call takes the
    // detection 1-based (d + 1).
    TemplateLibrary library(camera, width, height, d + 1, std::max(params.templateCount, 1),
                            settings.colorAsMono, request.workdir);
    library.loadTemplates();
    IgnoreMaps ignoreMaps(camera, width, height, d + 1, request.workdir);
    ignoreMaps.loadIgnoreMaps();

    Inspector inspector(camera, width, height);
    QJsonArray sentences;
    // The lambda captures sentences by reference; inspector is declared after sentences, so it is
    // destroyed first and the reference never dangles.
    inspector.recordWriter = [&sentences](const QString& s) { sentences.append(s); };
    // The region models, the target and the feature reference are all prepared before the image is
    // corrected and inspected.
    trainRegionModels(inspector, d, detectParams, masks.get(), library, ignoreMaps, settings);
    prepareTarget(inspector, d, detectParams, masks.get(), library, settings);
    prepareFeatureReference(inspector, d, detectParams, masks.get(), library, settings);
    const cv::Mat raw = cameraImage(image, settings.colorAsMono);
    // Inspection sees the corrected image, not the raw camera image.
    const cv::Mat& live = inspector.correct(d, raw, settings);
    const bool ok = inspectDetection(inspector, d, live, detectParams, masks.get(), settings);

    QJsonObject out;
    out.insert(QStringLiteral("camera"), request.camera);
    out.insert(QStringLiteral("detection"), request.detection);
    out.insert(QStringLiteral("image"), request.imagePath);
    out.insert(QStringLiteral("width"), width);
    out.insert(QStringLiteral("height"), height);
    out.insert(QStringLiteral("templates"), library.templateTotal(d));
    // The verdict is inspectDetection's return value: "OK" when true, "NG" otherwise.
    out.insert(QStringLiteral("verdict"), ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    out.insert(QStringLiteral("regions"), regionsJson(detectParams, d, inspector.result()));
    out.insert(QStringLiteral("correction"), correctionJson(inspector, d));
    out.insert(QStringLiteral("records"), sentences);
    return out;
}

}  // namespace mm
