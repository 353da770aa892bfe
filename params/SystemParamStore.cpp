/*
 * Loads and saves the system parameters as rows of space-separated integers in the sysparam table
 * of the parameter connection. rowSlots maps each row name to the fields it holds; rowText uses it
 * for saving and parseRow for loading. load also reads the group index from sysadd.txt, creates
 * missing newer rows, and rebuilds rows that drive the outputs from the default group's PARAM.db
 * or the factory values when they are missing or partial. It then replaces a plain password with
 * its hash, range-checks fields and reads name.txt and the camera serials. save writes every row
 * inside one transaction, so a failed row leaves the table as it was.
 */
#include "params/SystemParamStore.h"

#include "params/FactoryDefaults.h"
#include "service/FileCommit.h"
#include "text/TextTable.h"

#include <QDebug>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <vector>

namespace mm {

namespace {

// Rows that the program creates with these texts when they are missing.
struct DefaultRow {
    const char* name;
    const char* text;
};
// Each text holds exactly as many numbers as its row has slots: 20 for system7 to system12, 16 for
// mirror. The single 1 in system7 falls on outInitState[2].
const DefaultRow kCreatedRows[] = {
    {"system7", "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system8", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system9", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system10", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system11", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system12", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"mirror", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
};

// Rows whose fields decide what the board is given: idle levels, the machine type, the output
// actions, delays and pulses. Read in part, they could turn a prohibition into a permission.
bool drivesOutputs(const QString& row) {
    static const QStringList rows = {"trigInDelay", "numFailDetect", "system1", "system2", "system3", "system5",
                                     "system6",     "system7",       "system8", "system9", "system12"};
    return rows.contains(row);
}

const char* createdText(const QString& row) {
    for (const DefaultRow& d : kCreatedRows)
        if (row == QLatin1String(d.name)) return d.text;
    return nullptr;
}

// The value slots of one row in order; nullptr marks a filler written as 0 and ignored on
// reading. The language index lives outside the record and comes in through `language`.
std::vector<int32_t*> rowSlots(SystemParams& p, const QString& row, int32_t* language, bool loading) {
    using V = std::vector<int32_t*>;
    // Inclusive range: 0..7 gives eight pointers.
    auto range = [](int32_t* a, int from, int to) {
        V v;
        for (int i = from; i <= to; ++i) v.push_back(a + i);
        return v;
    };
    auto cat = [](V a, const V& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // An unknown row name gets no slots. rowText then gives an empty text, parseRow sets nothing
    // and readsWhole accepts it.
    if (row == "trigInDelay") return range(p.trigInDelay, 0, 7);
    if (row == "exposeTime") return range(p.exposeTime, 0, 3);
    if (row == "adjustPlus") return range(p.adjustPlus, 0, 3);
    if (row == "numFailDetect")
        return {loading ? &p.machineType : &p.machineTypeSetting, &p.moldSide, &p.autoExposure, &p.autoShading,
                nullptr, &p.blackAreaEnabled, &p.whiteAreaEnabled, &p.similarityEnabled};
    if (row == "numAllDetect") return range(p.gamma, 0, 7);
    if (row == "isPswUsed") return {&p.passwordEnabled};
    if (row == "system1")
        return {&p.semiAuto, &p.productDetectEnabled, &p.syncMoldToProduct, &p.motionCorrect,
                &p.noClampWhenStopped, &p.preCutTime, &p.moldRecheckCount, &p.okImageKeep, nullptr};
    if (row == "system2")
        return {&p.cutEjectorOnClamp, &p.templateCount, &p.minSpot, &p.ngImageKeep, &p.ejectorPulse,
                &p.clampPulse, &p.productNgEjectorPulse, &p.moldOkTimedCutClamp, &p.productNoEjectorControl,
                &p.pwdSkipMold, &p.pwdAddTemplate, nullptr, language, &p.spareOutputUse, &p.maxOffset,
                &p.screenOffTime, &p.captureSpeed, &p.inputTimeout};
    if (row == "system3")
        return {&p.spareInputUse, &p.doorClearsAlarm, &p.diffAmplify, &p.defectEnabled, &p.spotEnabled,
                &p.ignoreAreaEnabled, &p.manualLocateEdit, &p.showAllAlgoParams, &p.autoLogoutTime,
                &p.reservedC, &p.doorTriggersDetect};
    if (row == "system4") return {&p.templateAutoUpdate, &p.filterSize, &p.alarmArea};
    if (row == "sharp") return range(p.sharp, 0, 3);
    if (row == "contrast") return range(p.contrast, 0, 3);
    if (row == "system5")
        return {&p.exposeTime[4], &p.exposeTime[5], &p.adjustPlus[4], &p.adjustPlus[5], &p.sharp[4],
                &p.sharp[5], &p.contrast[4], &p.contrast[5], &p.okNgPulses, &p.rotateAngle,
                &p.productAlarmCutEjector, &p.useExternalTrigger, &p.moldAlarmCutClamp};
    if (row == "system6")
        return {&p.exposeTime[6], &p.exposeTime[7], &p.adjustPlus[6], &p.adjustPlus[7], &p.sharp[6],
                &p.sharp[7], &p.contrast[6], &p.contrast[7], &p.debounceTime, &p.statisticsEnabled,
                &p.reservedA, &p.pwdStopDetect};
    if (row == "system7")
        return {&p.ioPort, &p.colorAsMono, &p.grayChannel, &p.showManualSnap, &p.outInitState[0],
                &p.outInitState[1], &p.outInitState[2], &p.noLensOptimize, &p.outInitState[3],
                &p.showFactoryParams, &p.templateAsNg, &p.reservedB, &p.realtimeRoi, nullptr,
                &p.outInitState[4], nullptr, nullptr, nullptr, nullptr, &p.whiteCountEnabled};
    // 1 + 8 + 8 + 3 = 20 slots, matching the created text.
    if (row == "system8")
        return cat(cat(V{&p.detectCount}, range(p.detectTrigInput, 0, 7)),
                   cat(range(p.detectCutMode, 0, 7),
                       V{&p.productOkTimedCutEjector, &p.logEnabled, &p.matchTemplateBrightness}));
    if (row == "system9")
        return cat(cat(range(p.outputDetect, 0, 7), V{nullptr, &p.tempAlarmEnabled}),
                   cat(range(p.targetDistance, 0, 7), V{nullptr, &p.tempWaveform}));
    if (row == "system10")
        return cat(cat(range(p.inputNameChoice, 0, 7), range(p.outputNameChoice, 0, 7)),
                   range(p.tempRange, 0, 3));
    if (row == "system11") return cat(range(p.reservedD, 0, 15), range(p.tempRange, 4, 7));
    // 1 + 8 + 1 slots plus ten fillers, 20 in all; only the first ten need to be present for
    // readsWhole.
    if (row == "system12")
        return cat(cat(V{&p.angleCorrect}, range(p.extraDelay, 0, 7)),
                   cat(V{&p.separateDetectSignals}, V(10, nullptr)));
    if (row == "mirror") return cat(range(p.mirrorH, 0, 7), range(p.mirrorV, 0, 7));
    return {};
}

// Range check on the unsigned reading of the value, so negative values count as too large. A
// repair is logged, so that a setting that changed on its own can be traced.
void check(int32_t& v, uint32_t lo, uint32_t hi, int32_t reset, const QString& name) {
    // Example: -1 reads as 4294967295, above every hi used here, so it is reset.
    const uint32_t u = static_cast<uint32_t>(v);
    if (u >= lo && u <= hi) return;
    qWarning().noquote() << "sysparam:" << name << "=" << v << "is outside" << lo << ".." << hi
                         << "; reset to" << reset;
    v = reset;
}
// The logged name is the expression text, so array entries log as e.g. "exposeTime[c]" without the
// index.
#define MM_CHECK(field, lo, hi, reset) check(p.field, lo, hi, reset, QStringLiteral(#field))

}  // namespace

SystemParamStore::SystemParamStore(QString paramConnection, QString serialConnection)
    : m_param(std::move(paramConnection)), m_serial(std::move(serialConnection)) {}

QStringList SystemParamStore::saveOrder() {
    // The same 22 rows as loadOrder, in a different order.
    return {"trigInDelay", "exposeTime", "sharp",   "contrast", "adjustPlus", "numFailDetect",
            "numAllDetect", "isPswUsed", "password", "system1", "system2",    "system3",
            "system4",      "system5",   "system6",  "system7", "system8",    "system9",
            "system10",     "system11",  "system12", "mirror"};
}

QStringList SystemParamStore::loadOrder() {
    return {"trigInDelay", "exposeTime", "adjustPlus", "numFailDetect", "numAllDetect", "isPswUsed",
            "password",    "system1",    "system2",    "system3",       "system4",      "sharp",
            "contrast",    "system5",    "system6",    "system7",       "system8",      "system9",
            "system10",    "system11",   "system12",   "mirror"};
}

QString SystemParamStore::rowText(const SystemParams& params, const QString& row) {
    if (row == "password") return params.passwordText();
    SystemParams& p = const_cast<SystemParams&>(params);  // the slots are only read here
    int32_t language = TextTable::language();
    QStringList parts;
    // Filler slots are written as 0 so that every value keeps its position in the row.
    for (int32_t* slot : rowSlots(p, row, &language, false)) parts << QString::number(slot ? *slot : 0);
    return parts.join(QLatin1Char(' '));
}

bool SystemParamStore::readsWhole(const QString& row, const QString& text) {
    SystemParams scratch;
    int32_t language = 0;
    // A scratch record with the loading slot layout, so checking a text changes nothing.
    const std::vector<int32_t*> values = rowSlots(scratch, row, &language, true);
    int needed = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i]) needed = int(i) + 1;
    const QStringList tokens = text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (tokens.size() < needed) return false;
    // Every number up to the slot count, fillers included, must be a 32-bit integer; extra numbers
    // are ignored.
    for (int i = 0; i < tokens.size() && i < int(values.size()); ++i) {
        bool ok = false;
        const qlonglong v = tokens[i].toLongLong(&ok);
        if (!ok || v < INT32_MIN || v > INT32_MAX) return false;
    }
    return true;
}

QString SystemParamStore::restoredRowText(const QString& row, QString* source) {
    // The saved parameter group first: it holds this machine's own settings.
    QString text;
    const QString connection = QStringLiteral("paramGroupDefaultRestore");
    {
        QSqlDatabase group = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        group.setDatabaseName(QStringLiteral("./paraGroup/default/PARAM.db"));
        // Opened read-only, so the default group's file is only read.
        group.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(group.databaseName()) && group.open()) {
            QSqlQuery q(group);
            q.prepare(QStringLiteral("select value from sysparam where name=?"));
            q.addBindValue(row);
            if (q.exec() && q.next()) text = q.value(0).toString();
            q.finish();
        }
        group.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // A null text means no row was found, as distinct from an empty value. The group's text must
    // also pass readsWhole.
    if (!text.isNull() && readsWhole(row, text)) {
        *source = QStringLiteral("./paraGroup/default/PARAM.db");
        return text;
    }
    *source = QStringLiteral("the factory settings");
    // The factory record is formatted with rowText, so system2 takes the current TextTable
    // language.
    return rowText(factorySystemParams(), row);
}

void SystemParamStore::parseRow(SystemParams& params, const QString& row, const QString& text) {
    if (row == "password") {
        // A password text the record refuses leaves the password as it was.
        if (!params.setPasswordText(text))
            qWarning() << "sysparam: password row of" << text.toLatin1().size() << "bytes ignored";
        return;
    }
    int32_t language = TextTable::language();
    const std::vector<int32_t*> rowValues = rowSlots(params, row, &language, true);
    const QStringList tokens = text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (int i = 0; i < tokens.size() && i < static_cast<int>(rowValues.size()); ++i) {
        bool ok = false;
        const qlonglong v = tokens[i].toLongLong(&ok);
        const bool digits = QRegExp(QStringLiteral("[+-]?[0-9]+")).exactMatch(tokens[i]);
        // Text such as "abc" stops the row; later fields keep their values even if their numbers
        // are valid.
        if (!ok && !digits) {
            qWarning() << "sysparam: row" << row << "value" << i + 1 << "is not a number:" << tokens[i]
                       << "; the rest of the row keeps its initial values";
            break;
        }
        // A number beyond 32 bits would wrap into an unrelated value that passes every check.
        if (!ok || v < INT32_MIN || v > INT32_MAX) {
            qWarning() << "sysparam: row" << row << "value" << i + 1 << "does not fit 32 bits:" << tokens[i]
                       << "; that field keeps its initial value";
            continue;
        }
        // Values at filler positions are parsed and dropped.
        if (rowValues[static_cast<size_t>(i)]) *rowValues[static_cast<size_t>(i)] = static_cast<int32_t>(v);
    }
    // Only system2 carries the language slot, so other rows leave TextTable's language alone.
    if (row == "system2") TextTable::setLanguage(language);
}

int SystemParamStore::load(SystemParams& params) {
    m_restoredRows.clear();
    // Index of the current parameter group.
    {
        QFile f(QStringLiteral("sysadd.txt"));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&f);
            // index starts at 0, so an empty or non-numeric file gives group 0.
            int index = 0;
            in >> index;
            params.paramGroupIndex = index;
        } else {
            params.paramGroupIndex = 0;
            // A missing file is written with index 0, so the next load finds it.
            saveGroupIndex(params);
        }
    }

    // Every row; the newer rows are created when missing.
    QSqlDatabase db = QSqlDatabase::database(m_param);
    for (const QString& row : loadOrder()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select value from sysparam where name=?"));
        q.addBindValue(row);
        if (!q.exec()) {
            qWarning() << "sysparam: reading row" << row << "failed:" << q.lastError().text();
            // A failed query leaves the row at its initial values, with no restore.
            continue;
        }
        const bool found = q.next();
        const QString text = found ? q.value(0).toString() : QString();
        q.finish();
        if (!found) {
            // Rows created here come before the drivesOutputs test, so a missing system7, system8,
            // system9 or system12 takes its created text, not the default group's.
            if (const char* created = createdText(row)) {
                // Created, and used as created: the run and the file must agree.
                QSqlQuery ins(db);
                ins.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
                ins.addBindValue(row);
                ins.addBindValue(QString::fromLatin1(created));
                if (!ins.exec()) qWarning() << "sysparam: creating row" << row << "failed:" << ins.lastError().text();
                parseRow(params, row, QString::fromLatin1(created));
                continue;
            }
            // Other missing rows keep the record's initial values.
            if (!drivesOutputs(row)) continue;
        } else if (!drivesOutputs(row) || readsWhole(row, text)) {
            parseRow(params, row, text);
            continue;
        }
        // A row that drives the outputs and cannot be read whole: left at the initial values, it
        // would run the machine on idle levels and actions nobody chose.
        QString source;
        const QString restored = restoredRowText(row, &source);
        qWarning().noquote() << "sysparam: row" << row << (found ? "cannot be read whole (\"" + text + "\")" : "is missing")
                             << "; restored from" << source << "as" << restored;
        parseRow(params, row, restored);
        QSqlQuery up(db);
        // Insert and update name their columns so that the same bind order, value then name,
        // serves both.
        up.prepare(found ? QStringLiteral("update sysparam set value=? where name=?")
                         : QStringLiteral("insert into sysparam(value, name) values(?, ?)"));
        up.addBindValue(restored);
        up.addBindValue(row);
        if (!up.exec()) qWarning() << "sysparam: storing the restored row" << row << "failed:" << up.lastError().text();
        // Kept so the caller can tell which rows were rebuilt on this load.
        m_restoredRows << row;
    }

    // A password kept in the clear by an older version is replaced by its hash right away.
    const QString stored = params.passwordText();
    if (!stored.isEmpty() && !stored.startsWith(QLatin1String("pbkdf2$"))) {
        // The plain text just read becomes a hash, and the new text is written back at once.
        params.migratePlainPassword(stored);
        QSqlQuery up(db);
        up.prepare(QStringLiteral("update sysparam set value=? where name='password'"));
        up.addBindValue(params.passwordText());
        if (up.exec())
            qInfo() << "sysparam: plain-text password replaced by its hash";
        else
            qWarning() << "sysparam: storing the password hash failed:" << up.lastError().text();
    }

    // Output idle copies and range checks.
    for (int i = 5; i < 10; ++i) params.outInitState[i] = params.outInitState[4];
    // Checks run after every row, the password and the idle copies are set, so they see the final
    // values.
    applyChecks(params);

    // Run flags.
    const int rowValues = params.deriveRunFlags();

    // Side file and serial numbers.
    readCustomNames(params);
    // Reads through the serial connection, separate from the parameter one.
    readSerialNumbers(params);
    // Returns the value deriveRunFlags gave.
    return rowValues;
}

void SystemParamStore::applyChecks(SystemParams& p) {
    for (int c = 0; c < 8; ++c) {
        MM_CHECK(exposeTime[c], 0, 10000, 30);
        MM_CHECK(adjustPlus[c], 0, 10000, 32);
        MM_CHECK(sharp[c], 0, 10000, 0);
        MM_CHECK(contrast[c], 0, 10000, 50);
        MM_CHECK(gamma[c], 0, 10000, 70);
        MM_CHECK(tempRange[c], 0, 2, 1);
    }
    // Delays and the debounce time become timer intervals in milliseconds (x 100): beyond this
    // range, or negative, a timer would refuse them and the cycle would wait for ever.
    const SystemParams factory = factorySystemParams();
    for (int k = 0; k < 8; ++k) {
        MM_CHECK(trigInDelay[k], 0, 10000, factory.trigInDelay[k]);
        MM_CHECK(extraDelay[k], 0, 10000, 0);
    }
    MM_CHECK(debounceTime, 0, 10000, factory.debounceTime);
    MM_CHECK(templateCount, 1, 100, 10);
    MM_CHECK(ngImageKeep, 0, 10000, 0);
    MM_CHECK(okImageKeep, 0, 10000, 0);
    // 0 passes unchecked; any other value must lie between 30 and 9999.
    if (p.screenOffTime != 0) MM_CHECK(screenOffTime, 30, 9999, 600);
    MM_CHECK(captureSpeed, 0, 100, 12);
    MM_CHECK(diffAmplify, 0, 4, 0);
    MM_CHECK(autoLogoutTime, 0, 10000, 0);
    MM_CHECK(moldRecheckCount, 0, 10000, 0);
    MM_CHECK(ejectorPulse, 0, 10000, 0);
    MM_CHECK(clampPulse, 0, 10000, 0);
    MM_CHECK(preCutTime, 0, 10000, 0);
    MM_CHECK(inputTimeout, 0, 100000000, 60);
    MM_CHECK(filterSize, 1, 100, 3);
    MM_CHECK(alarmArea, 1, 100000, 100);
    MM_CHECK(minSpot, 1, 100, 3);
    MM_CHECK(maxOffset, 1, 8000, 8000);
    MM_CHECK(rotateAngle, 0, 180, 0);
    MM_CHECK(ioPort, 0, 100, 0);
    MM_CHECK(moldSide, 0, 3, 0);
    MM_CHECK(detectCount, 2, 8, 2);
    // Only 0 and -1 are kept; any other value becomes -1.
    if (p.motionCorrect != 0 && p.motionCorrect != -1) {
        qWarning() << "sysparam: motionCorrect =" << p.motionCorrect << "is neither 0 nor -1; reset to -1";
        p.motionCorrect = -1;
    }
    MM_CHECK(machineType, 0, 2, 0);
    // Keeps the pending setting equal to the checked running value after each load.
    p.machineTypeSetting = p.machineType;

    int32_t language = TextTable::language();
    check(language, 0, 3, 0, QStringLiteral("language"));
    TextTable::setLanguage(language);

    // At least one detection algorithm stays on: with all six off, defect detection is switched
    // on.
    if (!p.defectEnabled && !p.spotEnabled && !p.blackAreaEnabled && !p.whiteAreaEnabled &&
        !p.similarityEnabled && !p.whiteCountEnabled) {
        qWarning() << "sysparam: every detection algorithm is off; defect detection switched on";
        p.defectEnabled = 1;
    }
}
#undef MM_CHECK

void SystemParamStore::readCustomNames(const SystemParams&) {
    QStringList& names = customSignalNames();
    // The list is emptied first, so without name.txt it stays empty.
    names.clear();
    QFile f(QStringLiteral("name.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;  // the lamp panel uses its defaults
    QTextStream in(&f);
    in.setCodec("UTF-8");
    // At most eight lines are read, one per signal, in UTF-8.
    for (int i = 0; i < 8 && !in.atEnd(); ++i) names << in.readLine();
}

void SystemParamStore::readSerialNumbers(SystemParams& params) {
    QSqlDatabase db = QSqlDatabase::database(m_serial);
    // The list is written by index 0..7, so it must already hold eight entries.
    QStringList& serials = cameraSerials();
    params.serialCount = 0;
    for (int i = 0; i < 8; ++i) {
        const QString row = QStringLiteral("serialNB%1").arg(i);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select value from sysparam where name=?"));
        q.addBindValue(row);
        if (!q.exec()) {
            qWarning() << "SN.db: reading" << row << "failed:" << q.lastError().text();
            continue;
        }
        if (q.next()) {
            const QByteArray text = q.value(0).toString().toLatin1();
            // Only texts of 9 to 99 bytes count as serials. Others leave the entry as it was and
            // are not counted.
            if (text.size() > 8 && text.size() < 100) {
                serials[i] = QString::fromLatin1(text);
                ++params.serialCount;
            }
        } else {
            // A missing row is set to "0" in memory and created in SN.db.
            serials[i] = QStringLiteral("0");
            QSqlQuery ins(db);
            ins.prepare(QStringLiteral("insert into sysparam values(?, '0')"));
            ins.addBindValue(row);
            if (!ins.exec()) qWarning() << "SN.db: creating" << row << "failed:" << ins.lastError().text();
        }
    }
}

bool SystemParamStore::save(const SystemParams& params) {
    QSqlDatabase db = QSqlDatabase::database(m_param);
    if (!db.transaction()) {
        qWarning() << "sysparam: cannot begin the save transaction:" << db.lastError().text();
        return false;
    }
    bool ok = true;
    for (const QString& row : saveOrder()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        q.addBindValue(rowText(params, row));
        q.addBindValue(row);
        if (!q.exec()) {
            qWarning() << "sysparam: writing row" << row << "failed:" << q.lastError().text();
            ok = false;
            // The first failing row stops the loop and the rollback undoes the rows already
            // written.
            break;
        }
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qWarning() << "sysparam: commit failed:" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool SystemParamStore::saveGroupIndex(const SystemParams& params) {
    // The whole file is replaced with the index and a newline.
    return FileCommit::replace(QStringLiteral("sysadd.txt"), QByteArray::number(params.paramGroupIndex) + '\n',
                               QStringLiteral("sysadd.txt"));
}

bool SystemParamStore::saveSerialNumbers() {
    QSqlDatabase db = QSqlDatabase::database(m_serial);
    if (!db.transaction()) return false;
    const QStringList& serials = cameraSerials();
    for (int i = 0; i < 8; ++i) {
        const QString row = QStringLiteral("serialNB%1").arg(i);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        // A list shorter than eight entries is written as "0" for the entries it lacks.
        q.addBindValue(serials.value(i, QStringLiteral("0")));
        q.addBindValue(row);
        if (!q.exec()) {
            qWarning() << "SN.db: writing" << row << "failed:" << q.lastError().text();
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

void SystemParamStore::publishStartupCopies(const SystemParams& p, int slotCount) {
    StartupCopies& s = startupCopies();
    s.templateCount = p.templateCount;
    s.ngImageKeep = p.ngImageKeep;
    s.okImageKeep = p.okImageKeep;
    s.ioPort = p.ioPort;
    s.grayChannel = p.grayChannel;
    s.colorAsMono = p.colorAsMono;
    // Stored as the negation: noLensOptimize 0 gives lensOptimize 1, and 1 gives 0.
    s.lensOptimize = 1 - p.noLensOptimize;
    s.statisticsEnabled = p.statisticsEnabled;
    s.detectSlotCount = slotCount;
}

}  // namespace mm
