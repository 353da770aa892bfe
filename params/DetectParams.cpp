/*
 * Holds one camera's inspection regions and loads and saves them in the parameter database. A
 * DetectParams owns up to kMaxRegions ROIInterface objects per detection, with parallel arrays
 * holding three numbers, a function code and a shape code per region; outputNumber has one slot
 * per region index, shared by every detection. appendRegion, deleteRegion and copyDetection keep
 * these arrays, the counts and the optional masks in step. load reads the rows "detectN" and
 * "ROIN-i" from the table "cammerN", repairing numbers and rows as it goes, and save writes them
 * back inside a savepoint. Free functions give function defaults, split and pack 16-bit halves,
 * and apply the copy rule before a save.
 */
#include "params/DetectParams.h"

#include "text/TextTable.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QtDebug>
#include <cstring>
#include <limits>

namespace mm {

namespace {

// Detection indexes run 0..kMaxDetections-1; the entry points below check them before touching the
// arrays.
bool validDetection(int d) { return d >= 0 && d < kMaxDetections; }

// Row names as stored: detection 2 is "detect2", and its region 3 is "ROI2-3".
QString detectRowName(int d) { return QStringLiteral("detect%1").arg(d); }
QString regionRowName(int d, int i) { return QStringLiteral("ROI%1-%2").arg(d).arg(i); }

// Selects the value of one row; false when the row is missing or the query failed.
bool selectValue(QSqlDatabase& db, const QString& table, const QString& name, QString* value,
                 bool* failed)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select value from %1 where name=?").arg(table));
    q.addBindValue(name);
    if (!q.exec()) {
        qWarning() << "reading" << table << name << "failed:" << q.lastError().text();
        if (failed)
            *failed = true;
        return false;
    }
    // A missing row returns false with *failed untouched, which lets load tell it apart from a
    // query error.
    if (!q.next())
        return false;
    *value = q.value(0).toString();
    return true;
}

bool exec(QSqlQuery& q, const QString& what)
{
    if (q.exec())
        return true;
    qCritical() << what << "failed:" << q.lastError().text();
    return false;
}

// One number of a row: missing numbers read as 0; a text that is not a number, or a number
// beyond 32 bits (which would wrap into an unrelated value), is marked bad and logged so that
// the caller puts a sound value in its place.
struct RowNumber {
    int value = 0;
    bool bad = false;
};

// Reads one whitespace-separated token. An empty token at the end of the row yields 0 unmarked and
// "-5" yields -5. "abc", or "4294967296" (a valid 64-bit number above int's range), yields 0
// marked bad.
RowNumber nextNumber(QTextStream& in, const QString& where, const char* field)
{
    RowNumber n;
    QString token;
    in >> token;
    if (token.isEmpty())
        return n;
    bool ok = false;
    const qlonglong v = token.toLongLong(&ok);
    if (ok && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
        n.value = int(v);
        return n;
    }
    qWarning().noquote() << where << field << "=" << token << "is not a 32-bit number; repaired";
    n.bad = true;
    return n;
}

bool knownFunction(int code)
{
    // Any code in the closed range FunctionDefect..FunctionAngle counts as known.
    return code >= FunctionDefect && code <= FunctionAngle;
}

// Reads the six leading numbers and the point count of region row (d, i) into the record,
// repairing what does not fit (an unknown function, a number beyond 32 bits). False when
// anything was repaired.
bool readRegionNumbers(DetectParams& p, QTextStream& in, const QString& where, int d, int i,
                       int* points)
{
    RowNumber a = nextNumber(in, where, "paramA");
    RowNumber b = nextNumber(in, where, "paramB");
    RowNumber c = nextNumber(in, where, "paramC");
    const RowNumber function = nextNumber(in, where, "function code");
    const RowNumber shape = nextNumber(in, where, "shape code");
    const RowNumber out = nextNumber(in, where, "output number");
    const RowNumber count = nextNumber(in, where, "point count");
    // sound is false when any of the seven numbers needed repair.
    bool sound = !(a.bad || b.bad || c.bad || function.bad || shape.bad || out.bad || count.bad);
    int code = function.value;
    if (function.bad || !knownFunction(code)) {
        // The region is inspected for defects rather than left unchecked; its stored numbers
        // (sensitivity, filter size, alarm area) are the operator's and stay.
        if (!function.bad)
            qWarning().noquote() << where << "function code" << code
                                 << "is unknown; the region loads as defect detection with its stored numbers";
        code = FunctionDefect;
        sound = false;
    }
    // Defaults with filter size 3 and alarm area 100 stand in only for bad numbers. A parameter
    // the function leaves unset becomes 0, as with a bad paramA on a black-area region.
    const FunctionDefaults defaults = functionDefaults(code, 3, 100);
    p.paramA[d][i] = a.bad ? (defaults.setA ? defaults.a : 0) : a.value;
    p.paramB[d][i] = b.bad ? (defaults.setB ? defaults.b : 0) : b.value;
    p.paramC[d][i] = c.bad ? (defaults.setC ? defaults.c : 0) : c.value;
    p.functionCode[d][i] = code;
    // A bad shape code falls back to a rectangle.
    p.shapeCode[d][i] = shape.bad ? int(ShapeRectangle) : shape.value;
    // The unsigned cast turns negatives into large values, so only 0..8 pass; -1 and 9 both become
    // 0. This slot is indexed by region alone, so every detection's row i writes the same entry.
    p.outputNumber[i] = unsigned(out.value) > 8u ? 0 : out.value;
    *points = count.value;
    return sound;
}

// Shifts the slots after index one place left within the first count: index 1 with count 4 turns a
// b c d into a c d d, and the last slot keeps its old value.
void moveSlotsForward(int (&values)[kMaxRegions], int index, int count)
{
    for (int k = index; k + 1 < count && k + 1 < kMaxRegions; ++k)
        values[k] = values[k + 1];
}

}  // namespace

DetectParams::DetectParams(int camera) : cameraIndex(camera) {}

DetectParams::~DetectParams()
{
    // The regions are owned here, so destroying the record deletes them.
    clearAll();
}

// Members start default-initialized with empty region lists, so the assignment's clearAll has
// nothing to delete.
DetectParams::DetectParams(const DetectParams& other)
{
    *this = other;
}

DetectParams& DetectParams::operator=(const DetectParams& other)
{
    // Without this check, clearAll would delete the source's regions before they are cloned.
    if (this == &other)
        return *this;
    clearAll();
    cameraIndex = other.cameraIndex;
    std::memcpy(regionCount, other.regionCount, sizeof regionCount);
    std::memcpy(paramA, other.paramA, sizeof paramA);
    std::memcpy(paramB, other.paramB, sizeof paramB);
    std::memcpy(paramC, other.paramC, sizeof paramC);
    std::memcpy(functionCode, other.functionCode, sizeof functionCode);
    std::memcpy(shapeCode, other.shapeCode, sizeof shapeCode);
    std::memcpy(outputNumber, other.outputNumber, sizeof outputNumber);
    std::memcpy(detectReserved, other.detectReserved, sizeof detectReserved);
    // Regions are cloned so that each record owns and deletes its own objects; the number arrays
    // are plain ints copied bytewise.
    for (int d = 0; d < kMaxDetections; ++d)
        for (const ROIInterface* r : other.regions[d])
            regions[d].append(cloneRegion(*r));
    return *this;
}

bool DetectParams::operator==(const DetectParams& o) const
{
    // memcmp is non-zero on any difference; damagedDetections takes no part in equality.
    if (cameraIndex != o.cameraIndex || std::memcmp(regionCount, o.regionCount, sizeof regionCount) ||
        std::memcmp(paramA, o.paramA, sizeof paramA) || std::memcmp(paramB, o.paramB, sizeof paramB) ||
        std::memcmp(paramC, o.paramC, sizeof paramC) ||
        std::memcmp(functionCode, o.functionCode, sizeof functionCode) ||
        std::memcmp(shapeCode, o.shapeCode, sizeof shapeCode) ||
        std::memcmp(outputNumber, o.outputNumber, sizeof outputNumber) ||
        std::memcmp(detectReserved, o.detectReserved, sizeof detectReserved))
        return false;
    for (int d = 0; d < kMaxDetections; ++d) {
        if (regions[d].size() != o.regions[d].size())
            return false;
        // Regions compare in order through sameAs, so the same regions in another order differ.
        for (int i = 0; i < regions[d].size(); ++i)
            if (!regions[d][i]->sameAs(*o.regions[d][i]))
                return false;
    }
    return true;
}

QString DetectParams::tableName(int camera)
{
    // An out-of-range camera gives an empty name, which load and save check and refuse; camera 2
    // gives "cammer2".
    if (camera < 0 || camera >= kMaxCameras)
        return QString();
    return QStringLiteral("cammer%1").arg(camera);
}

void DetectParams::clearRegions(int detection)
{
    if (!validDetection(detection))
        return;
    // Only the regions and their count are cleared; the number arrays keep their old values until
    // overwritten.
    qDeleteAll(regions[detection]);
    regions[detection].clear();
    regionCount[detection] = 0;
}

void DetectParams::clearAll()
{
    for (int d = 0; d < kMaxDetections; ++d)
        clearRegions(d);
}

bool DetectParams::appendRegion(int detection, ROIInterface* region, int a, int b, int c,
                                int function, RegionMasks* masks)
{
    // A null region is refused without a log line.
    if (!region)
        return false;
    if (!validDetection(detection) || regions[detection].size() >= kMaxRegions) {
        qWarning() << "detection" << detection << "cannot take another region";
        // A refused region is deleted, so the caller gives up ownership in every case except null.
        delete region;
        return false;
    }
    const int i = regions[detection].size();
    // The region is normalized before its shape code and mask are taken, so both describe the
    // stored form.
    region->normalize();
    regions[detection].append(region);
    paramA[detection][i] = a;
    paramB[detection][i] = b;
    paramC[detection][i] = c;
    functionCode[detection][i] = function;
    shapeCode[detection][i] = region->shapeType();
    regionCount[detection] = i + 1;
    if (masks)
        masks->mask[detection][i] = region->mask();
    return true;
}

QRect DetectParams::deleteRegion(int detection, int index, RegionMasks* masks)
{
    // A bad detection or index returns an empty QRect and changes nothing.
    if (!validDetection(detection) || index < 0 || index >= regions[detection].size())
        return QRect();
    const int count = regions[detection].size();
    // Masks shift left like the numbers, and the freed last slot is emptied.
    if (masks)
        for (int k = index; k + 1 < count; ++k)
            masks->mask[detection][k] = masks->mask[detection][k + 1];
    if (masks && count - 1 >= 0)
        masks->mask[detection][count - 1] = cv::Mat();
    moveSlotsForward(paramA[detection], index, count);
    moveSlotsForward(shapeCode[detection], index, count);
    moveSlotsForward(paramB[detection], index, count);
    moveSlotsForward(paramC[detection], index, count);
    moveSlotsForward(functionCode[detection], index, count);
    // outputNumber is indexed by region only, so it shifts with detection 0's regions alone.
    if (detection == 0)
        moveSlotsForward(outputNumber, index, count);
    ROIInterface* removed = regions[detection].takeAt(index);
    // The removed region's bounds are kept for the caller, then the region is deleted.
    const QRect area = removed->bounds;
    delete removed;
    regionCount[detection] = regions[detection].size();
    return area;
}

void DetectParams::copyDetection(int from, int to, RegionMasks* masks)
{
    // from == to is refused because clearRegions(to) would delete the regions about to be copied.
    if (!validDetection(from) || !validDetection(to) || from == to)
        return;
    clearRegions(to);
    for (const ROIInterface* r : regions[from])
        regions[to].append(cloneRegion(*r));
    regionCount[to] = regions[to].size();
    if (masks)
        for (int i = 0; i < kMaxRegions; ++i)
            masks->mask[to][i] = i < regionCount[to] ? masks->mask[from][i].clone() : cv::Mat();
    // outputNumber and detectReserved are left as they are.
    std::memcpy(paramA[to], paramA[from], sizeof paramA[to]);
    std::memcpy(paramB[to], paramB[from], sizeof paramB[to]);
    std::memcpy(paramC[to], paramC[from], sizeof paramC[to]);
    std::memcpy(functionCode[to], functionCode[from], sizeof functionCode[to]);
    std::memcpy(shapeCode[to], shapeCode[from], sizeof shapeCode[to]);
}

bool DetectParams::load(int width, int height, RegionMasks* masks, const QString& connection)
{
    // Clearing first means a failed load leaves no regions from an earlier one.
    clearAll();
    damagedDetections = 0;
    const QString table = tableName(cameraIndex);
    if (table.isEmpty()) {
        qCritical() << "no parameter table for camera index" << cameraIndex;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection);
    if (!db.isOpen()) {
        qCritical() << "parameter database" << connection << "is not open; camera" << cameraIndex
                    << "starts without regions";
        return false;
    }
    if (!db.tables().contains(table)) {
        // The shipped database has the eight tables; a damaged one gets an empty table back so
        // that the rows below can be written.
        qWarning() << "table" << table << "missing; creating it empty";
        QSqlQuery create(db);
        create.prepare(QStringLiteral("create table %1 (name text, value text)").arg(table));
        if (!exec(create, "creating " + table))
            return false;
    }
    bool failed = false;
    bool repaired = false;
    // The image size goes to loadText with each region row, together with that row's point count
    // inserted below.
    QJsonObject context{{"width", width}, {"height", height}};
    for (int d = 0; d < kMaxDetections; ++d) {
        QString value;
        if (selectValue(db, table, detectRowName(d), &value, &failed)) {
            QTextStream in(&value);
            const QString where = table + QLatin1Char(' ') + detectRowName(d);
            const RowNumber count = nextNumber(in, where, "region count");
            // Example row "2 …": a count of 2, then the reserved values, where missing values read
            // as 0.
            regionCount[d] = count.bad ? -1 : count.value;  // a damaged count loads no regions
            for (int k = 0; k < kDetectReservedCount; ++k)
                detectReserved[d][k] = nextNumber(in, where, "reserved value").value;
        } else if (!failed) {
            regionCount[d] = 0;
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("insert into %1 values(?, ?)").arg(table));
            insert.addBindValue(detectRowName(d));
            insert.addBindValue(QStringLiteral("0"));
            exec(insert, "inserting " + detectRowName(d));
        }
        // The unsigned comparison also catches negative counts: the -1 of a damaged count becomes
        // a huge unsigned value above kMaxRegions.
        if (unsigned(regionCount[d]) > unsigned(kMaxRegions)) {
            qWarning() << table << detectRowName(d) << "names" << regionCount[d]
                       << "regions; loading the detection without regions";
            // Each skipped detection counts once in damagedDetections.
            ++damagedDetections;
            regionCount[d] = 0;
            continue;
        }
        for (int i = 0; i < regionCount[d]; ++i) {
            ROIInterface* region = nullptr;
            QString row;
            if (selectValue(db, table, regionRowName(d, i), &row, &failed)) {
                QTextStream in(&row);
                int points = 0;
                const QString where = table + QLatin1Char(' ') + regionRowName(d, i);
                // repaired remembers a repaired row across all detections; the region's point list
                // follows the numbers in the same stream.
                repaired = !readRegionNumbers(*this, in, where, d, i, &points) || repaired;
                region = createRegion(shapeCode[d][i]);
                context.insert("pointCount", points);
                region->loadText(in, context);
            } else {
                // A missing row, or a read that failed, gives a defect rectangle from (50, 50) to
                // (100, 100) with A 3, B 25 and C 100.
                paramA[d][i] = 3;
                paramB[d][i] = 25;
                paramC[d][i] = 100;
                functionCode[d][i] = FunctionDefect;
                shapeCode[d][i] = ShapeRectangle;
                outputNumber[i] = 0;
                region = createRegion(ShapeRectangle);
                region->bounds.setTopLeft(QPoint(50, 50));
                region->bounds.setBottomRight(QPoint(100, 100));
            }
            // Every region is normalized and its mask built in the same order as in appendRegion.
            region->normalize();
            if (masks)
                masks->mask[d][i] = region->mask();
            regions[d].append(region);
        }
    }
    // Repaired region rows count as one damaged detection for the operator's note.
    if (repaired)
        ++damagedDetections;
    // Here false means a query error only; damaged rows still load and are reported through
    // damagedDetections.
    return !failed;
}


bool DetectParams::save(const QString& connection) const
{
    const QString table = tableName(cameraIndex);
    if (table.isEmpty()) {
        qCritical() << "no parameter table for camera index" << cameraIndex;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection);
    if (!db.isOpen()) {
        qCritical() << "parameter database" << connection << "is not open; regions of camera"
                    << cameraIndex << "not saved";
        return false;
    }
    // A crash halfway must not leave old and new regions mixed in the table. A savepoint is a
    // transaction of its own when none is open and nests inside one that a caller holds.
    QSqlQuery savepoint(db);
    if (!savepoint.exec(QStringLiteral("savepoint detect_params_save"))) {
        qCritical() << "cannot start a transaction on" << connection << savepoint.lastError().text();
        return false;
    }
    bool ok = true;
    // The four statements are prepared once and rebound for each row.
    QSqlQuery update(db), select(db), insert(db), remove(db);
    update.prepare(QStringLiteral("update %1 set value=? where name=?").arg(table));
    select.prepare(QStringLiteral("select 1 from %1 where name=?").arg(table));
    insert.prepare(QStringLiteral("insert into %1 values(?, ?)").arg(table));
    remove.prepare(QStringLiteral("delete from %1 where name=?").arg(table));
    auto rowExists = [&](const QString& name) {
        select.addBindValue(name);
        if (!exec(select, "reading " + name)) {
            ok = false;
            return false;
        }
        const bool found = select.next();
        // finish() resets the select so that the next name can be bound and run.
        select.finish();
        return found;
    };
    auto write = [&](const QString& name, const QString& value) {
        // Update binds the value and then the name, insert the name and then the value, matching
        // each statement's placeholders.
        QSqlQuery& q = rowExists(name) ? update : insert;
        if (&q == &update) {
            q.addBindValue(value);
            q.addBindValue(name);
        } else {
            q.addBindValue(name);
            q.addBindValue(value);
        }
        // ok only ever turns false, and the loops stop once it does.
        ok = exec(q, "writing " + name) && ok;
    };
    for (int d = 0; d < kMaxDetections && ok; ++d) {
        // A count outside 0..kMaxRegions is clamped, so -1 writes 0.
        const int count = std::clamp(regionCount[d], 0, kMaxRegions);
        QString detect = QString::number(count);
        for (int k = 0; k < kDetectReservedCount; ++k)
            detect += QLatin1Char(' ') + QString::number(detectReserved[d][k]);
        write(detectRowName(d), detect);
        for (int i = 0; i < count && ok; ++i) {
            if (i >= regions[d].size()) {
                qCritical() << "detection" << d << "counts" << count << "regions but holds"
                            << regions[d].size();
                ok = false;
                break;
            }
            // A region row is six numbers, each followed by a space, then the region's own text:
            // the layout that load reads back.
            const QString value = QStringLiteral("%1 %2 %3 %4 %5 %6 ")
                                      .arg(paramA[d][i])
                                      .arg(paramB[d][i])
                                      .arg(paramC[d][i])
                                      .arg(functionCode[d][i])
                                      .arg(shapeCode[d][i])
                                      .arg(outputNumber[i]) +
                                  regions[d][i]->rowText();
            write(regionRowName(d, i), value);
        }
        // Rows beyond the new count are deleted, so a detection with fewer regions leaves no stale
        // region rows.
        for (int j = count; j < kMaxRegions && ok; ++j) {
            if (rowExists(regionRowName(d, j))) {
                remove.addBindValue(regionRowName(d, j));
                ok = exec(remove, "deleting " + regionRowName(d, j)) && ok;
            }
        }
    }
    // The select is finished so that no statement is left active when the savepoint ends.
    select.finish();
    if (ok && savepoint.exec(QStringLiteral("release savepoint detect_params_save")))
        return true;
    qCritical() << "saving the regions of camera" << cameraIndex
                << "failed; the table keeps its previous rows" << savepoint.lastError().text();
    // Rolling back to a savepoint keeps it open, so it is released as well.
    savepoint.exec(QStringLiteral("rollback to savepoint detect_params_save"));
    savepoint.exec(QStringLiteral("release savepoint detect_params_save"));
    return false;
}

static void copyMasks(RegionMasks& to, const RegionMasks& from)
{
    // clone() copies the pixels, so the two mask sets share no data.
    for (int d = 0; d < kMaxDetections; ++d)
        for (int i = 0; i < kMaxRegions; ++i)
            to.mask[d][i] = from.mask[d][i].clone();
}

bool saveWorkingRecord(DetectParams& saved, RegionMasks& savedMasks, DetectParams& working,
                       RegionMasks& workingMasks, bool syncMoldToProduct, int machineType,
                       bool detection0Enabled, const QString& connection)
{
    // The working record is copied, the copy rule is applied to the saved copy, and the result is
    // copied back, so the editor sees the copied detections. The records in memory are updated
    // even when the database write fails.
    saved = working;
    // Every mask follows its region; the copy rule then replaces those of the detections it
    // overwrites, so no detection keeps masks of regions it no longer has.
    copyMasks(savedMasks, workingMasks);
    if (copyRuleActive(syncMoldToProduct, machineType, detection0Enabled))
        CopyPara(saved, &savedMasks, machineType);
    working = saved;
    copyMasks(workingMasks, savedMasks);
    return saved.save(connection);
}

FunctionDefaults functionDefaults(int function, int filterSize, int alarmArea)
{
    FunctionDefaults f;
    // Each call of set decides all six fields.
    auto set = [&f](bool a, int va, bool b, int vb, bool c, int vc) {
        f.setA = a, f.a = va, f.setB = b, f.b = vb, f.setC = c, f.c = vc;
    };
    // An unknown code leaves f as constructed.
    switch (function) {
    case FunctionDefect:
    case FunctionIgnoreArea:
        set(true, filterSize, true, 25, true, alarmArea);
        break;
    case FunctionSpot:
        set(true, 12800, true, 80, true, 500);
        break;
    case FunctionTarget:
        set(true, 10, true, 10, true, 10);
        break;
    case FunctionBlackArea:
        set(false, 0, true, 50, true, 100);
        break;
    case FunctionWhiteArea:
        set(false, 0, true, 200, true, 100);
        break;
    case FunctionSimilarity:
        set(false, 0, true, 80, false, 0);
        break;
    case FunctionWhiteCount:
        set(true, 1, true, 128, true, 100);
        break;
    // A temperature region's A, B and C each hold two 16-bit halves, which temperatureAlarm reads.
    case FunctionTemperature:
        set(true, 90, true, 65616, true, 1310840);
        break;
    case FunctionAngle:
        set(true, 1, true, 1, true, 1);
        break;
    default:
        break;
    }
    return f;
}

void applyFunctionDefaults(DetectParams& params, int detection, int index, int function,
                           int filterSize, int alarmArea)
{
    // Out-of-range slots are ignored.
    if (!validDetection(detection) || index < 0 || index >= kMaxRegions)
        return;
    const FunctionDefaults f = functionDefaults(function, filterSize, alarmArea);
    // The function code is always written; A, B and C only where the function has a default, so
    // the others keep their values.
    params.functionCode[detection][index] = function;
    if (f.setA)
        params.paramA[detection][index] = f.a;
    if (f.setB)
        params.paramB[detection][index] = f.b;
    if (f.setC)
        params.paramC[detection][index] = f.c;
}

static int lowHalf(int v)
{
    // The low 16 bits are read as signed: 0x0001FFFF gives -1 here, while highHalf gives 1.
    return int16_t(uint16_t(uint32_t(v) & 0xFFFFu));
}

static int highHalf(int v)
{
    return int16_t(uint16_t(uint32_t(v) >> 16));
}

TemperatureAlarm temperatureAlarm(const DetectParams& params, int detection, int index)
{
    TemperatureAlarm t;
    if (!validDetection(detection) || index < 0 || index >= kMaxRegions)
        return t;
    const int a = params.paramA[detection][index];
    const int b = params.paramB[detection][index];
    const int c = params.paramC[detection][index];
    t.emissivity = lowHalf(a);
    t.compensation = highHalf(a);
    t.lowAlarm = lowHalf(b);
    t.type = highHalf(b);
    t.highAlarm = lowHalf(c);
    t.reflection = highHalf(c);
    return t;
}

int packHalves(int low, int high)
{
    // The inverse of lowHalf and highHalf: packHalves(-1, 1) gives 0x0001FFFF, which is 131071.
    return int((uint32_t(uint16_t(high)) << 16) | uint32_t(uint16_t(low)));
}

bool copyRuleActive(bool syncMoldToProduct, int machineType, bool detection0Enabled)
{
    if (!syncMoldToProduct)
        return false;
    // Machine types 1 and 2 copy whenever sync is on; type 0 copies only with detection 0 enabled.
    return (machineType == 0 && detection0Enabled) || machineType == 1 || machineType == 2;
}

bool copyRuleOverwrites(int machineType, int detection)
{
    // These are the detections CopyPara overwrites for each machine type.
    if (machineType == 1 || machineType == 2)
        return detection == 2 || detection == 3;
    if (machineType == 0)
        return detection == 1 || detection == 3;
    return false;
}

void CopyPara(DetectParams& saved, RegionMasks* masks, int machineType)
{
    // Types 1 and 2 copy 1 to 3 and 0 to 2, type 0 copies 0 to 1, and other types copy nothing.
    if (machineType == 1 || machineType == 2) {
        saved.copyDetection(1, 3, masks);
        saved.copyDetection(0, 2, masks);
    } else if (machineType == 0) {
        saved.copyDetection(0, 1, masks);
    }
}

int registerDetectParamsType()
{
    // The function-local static registers the pointer type once, under the name given, and reuses
    // its id.
    static const int id = qRegisterMetaType<DetectParams*>("CammerSingleton *");
    return id;
}

QVariant detectParamsHandOver(DetectParams* params)
{
    registerDetectParamsType();
    // The variant holds only the pointer; the record itself is not copied.
    return QVariant::fromValue(params);
}

DetectParams* detectParamsFromHandOver(const QVariant& value)
{
    // A variant of any other type yields nullptr instead of a converted pointer.
    if (value.userType() != registerDetectParamsType())
        return nullptr;
    return value.value<DetectParams*>();
}

}  // namespace mm
