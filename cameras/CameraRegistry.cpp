/*
 * Turns the family table into searchable entries and makes each family lazily through its factory,
 * keeping it wrapped in a GuardedFamily. It then builds the camera list from the discovered
 * records. discover must run before createCamera or createCameras, because cameras are only made
 * through families that discovery has already made. The order table maps view k to remembered slot
 * m_order[k]. confirmOrder checks that table for repeats, and saveSerialNumbers writes the serials
 * into those slots, which the next discover uses for sorting.
 */
#include "cameras/CameraRegistry.h"

#include "cameras/CameraFamilies.h"
#include "cameras/GuardedFamily.h"
#include "cameras/simulated/SimulateFamily.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "text/TextTable.h"

#include <QDebug>

namespace mm {

CameraRegistry::CameraRegistry() {
    for (const CameraFamilyEntry& e : cameraFamilies()) {
        Factory factory;
        // An entry without a maker keeps an empty factory, and discover reports it as not
        // installed.
        if (e.make) factory = e.make;
        m_families.push_back({e.maskBit, QString::fromLatin1(e.iid), std::move(factory)});
    }
    // Each position starts mapped to itself: {0, 1, 2, ...}.
    for (int& o : m_order) o = int(&o - m_order.data());
}

CameraRegistry::~CameraRegistry() {
    // Cameras are destroyed before the families that made them.
    m_cameras.clear();
    m_made.clear();
}

CameraRegistry& cameraRegistry() {
    static CameraRegistry registry;
    return registry;
}

uint32_t CameraRegistry::familyBit(const QString& iid) {
    for (const CameraFamilyEntry& e : cameraFamilies())
        if (iid == QLatin1String(e.iid)) return e.maskBit;
    return 0;
}

void CameraRegistry::setFamilyFactory(const QString& iid, Factory factory) {
    for (Family& f : m_families) {
        if (f.iid == iid) {
            f.factory = std::move(factory);
            // A family made by the old factory is dropped, so the next discovery makes it with the
            // new one.
            m_made.erase(iid);
            return;
        }
    }
    qWarning() << "camera registry: unknown driver family" << iid;
}

CameraFamily* CameraRegistry::family(const QString& iid) const {
    const auto it = m_made.find(iid);
    return it == m_made.end() ? nullptr : it->second.get();
}

CameraInterface* CameraRegistry::camera(int index) const {
    if (index < 0 || index >= int(m_cameras.size())) return nullptr;
    return m_cameras[size_t(index)].get();
}

bool CameraRegistry::isValidSerial(const QString& entry) {
    // Counts Latin-1 bytes, so "0" (length 1) never matches.
    const int n = entry.toLatin1().size();
    return n >= 9 && n <= 99;
}

void CameraRegistry::sortBySerialNumbers(QList<CameraInfo>& found, const QStringList& remembered) {
    // Walking from the last entry to the first leaves entry 0's camera in front. With remembered
    // {A, B} and found {B, C, A}, moving B gives {B, C, A}, then moving A gives {A, B, C}.
    // Unmatched records keep their relative order behind the matches.
    for (int n = qMin(remembered.size(), kMaxCameras) - 1; n >= 0; --n) {
        const QByteArray wanted = remembered.at(n).toLatin1();
        if (!isValidSerial(remembered.at(n))) continue;  // "0" and short entries never match
        // Matches keep their relative order as they move to the front.
        QList<CameraInfo> front, rest;
        for (const CameraInfo& info : found) {
            if (QByteArray(info.serialNumber) == wanted) front.append(info);
            else rest.append(info);
        }
        found = front + rest;
    }
}

CameraFamily* CameraRegistry::makeFamily(const Family& family) {
    if (CameraFamily* made = this->family(family.iid)) return made;
    if (!family.factory) return nullptr;
    CameraFamily* raw = nullptr;
    try {
        // A throwing factory is logged and then treated like one that returned nullptr.
        raw = family.factory();
    } catch (...) {
        qCritical() << "camera family" << family.iid << ": it cannot be made";
    }
    if (!raw) return nullptr;
    auto* guarded = new GuardedFamily(raw);
    // The registry owns the wrapper, and later lookups by iid return this wrapped family.
    m_made[family.iid].reset(guarded);
    return guarded;
}

void CameraRegistry::discover(const QStringList& remembered) {
    m_found.clear();
    for (const Family& f : m_families) {
        // Families outside the driver mask are neither made nor searched.
        if (!(driverMask & f.bit)) continue;
        if (!f.factory) {
            // A maker's family whose library this build does not carry: absent, said once per search.
            qInfo() << "camera family" << f.iid << "is not installed in this build; not searched";
            continue;
        }
        CameraFamily* family = makeFamily(f);
        if (!family) continue;
        const QList<CameraInfo> list = family->enumerate();
        qInfo() << "camera family" << f.iid << "found" << list.size() << "devices";
        for (CameraInfo info : list) {
            // A record without an iid gets its family's, so createCamera can find that family
            // again.
            if (info.iid.isEmpty()) info.iid = f.iid;
            m_found.append(info);
        }
    }
    sortBySerialNumbers(m_found, remembered);
}

CameraInterface* CameraRegistry::createCamera(const CameraInfo& info, bool colorMode) {
    CameraFamily* family = this->family(info.iid);
    if (!family) {
        qWarning() << "camera registry: no driver for" << info.iid;
        return nullptr;
    }
    CameraInterface* cam = family->createCamera(info);
    if (!cam) {
        qWarning() << "camera" << info.serialText() << "of" << info.iid << "could not be made";
        return nullptr;
    }
    // Set before open, because open sizes the frame buffer for the colour mode.
    cam->setColorMode(colorMode);
    if (!cam->open()) {
        qWarning() << "camera" << info.serialText() << "of" << info.iid << "did not open; left out";
        // A camera that did not open is destroyed here, so only opened cameras reach the caller.
        delete cam;
        return nullptr;
    }
    return cam;
}

int CameraRegistry::createCameras(bool colorMode) {
    m_cameras.clear();
    m_simulation = false;
    // Only the first kMaxCameras records are tried. A failure leaves no gap, so later cameras move
    // up.
    const int take = qMin(kMaxCameras, m_found.size());
    for (int i = 0; i < take; ++i) {
        if (CameraInterface* cam = createCamera(m_found.at(i), colorMode)) m_cameras.emplace_back(cam);
    }
    if (m_cameras.empty()) {
        qWarning() << "no usable camera; the two simulated cameras stand in";
        const QString iid = QString::fromLatin1(SimulateFamily::kIid);
        CameraFamily* simulated = nullptr;
        for (const Family& f : m_families)
            if (f.iid == iid) simulated = makeFamily(f);
        // found() is replaced by the simulated records, and the simulated family is made even when
        // it lies outside the driver mask.
        m_found = simulated ? simulated->enumerate() : QList<CameraInfo>();
        m_simulation = true;
        for (const CameraInfo& info : m_found)
            if (CameraInterface* cam = createCamera(info, colorMode)) m_cameras.emplace_back(cam);
    }
    qInfo() << "cameras in use:" << m_cameras.size() << (m_simulation ? "(simulated)" : "");
    return int(m_cameras.size());
}

CameraRegistry::SerialQuestion CameraRegistry::serialQuestion(int serialCount) const {
    if (m_simulation) return SerialQuestion::NoUsableCamera;
    // Simulation takes precedence over a count change. With no remembered numbers (serialCount 0)
    // no count change is reported, while 3 remembered and 2 found gives CameraCountChanged.
    if (serialCount > 0 && m_found.size() != serialCount) return SerialQuestion::CameraCountChanged;
    return SerialQuestion::None;
}

QString CameraRegistry::questionText(SerialQuestion question) {
    switch (question) {
    case SerialQuestion::NoUsableCamera: return tz("没有检测到可用的摄像机，请检查连线！\r\n是否清除相机SN码？");
    case SerialQuestion::CameraCountChanged: return tz("相机个数已变化，请检查连线！\n是否清除相机SN码？");
    case SerialQuestion::None: break;
    }
    return QString();
}

QString CameraRegistry::duplicateText(int position) { return tz("%1号重复设置，请重新修改！").arg(position); }

int CameraRegistry::duplicateChoice(int count) const {
    count = qBound(0, count, kMaxCameras);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (m_order[size_t(i)] == m_order[size_t(j)]) return m_order[size_t(i)] + 1;
    return 0;
}

CameraRegistry::OrderConfirmation CameraRegistry::confirmOrder(const QStringList& viewSerials, SystemParamStore& store) {
    OrderConfirmation result;
    result.duplicate = duplicateChoice(cameraCount());
    if (result.duplicate == 0) result.saved = saveSerialNumbers(false, viewSerials, store);
    return result;
}

bool CameraRegistry::saveSerialNumbers(bool clear, const QStringList& viewSerials, SystemParamStore& store) {
    QStringList entries;
    // Every slot starts as "0", so positions no view chooses, or all of them when clearing, are
    // stored as "0".
    for (int n = 0; n < kMaxCameras; ++n) entries.append(QStringLiteral("0"));
    const int count = cameraCount();
    if (!clear) {
        for (int k = 0; k < count && k < viewSerials.size(); ++k) {
            const int to = m_order[size_t(k)];
            if (to < 0 || to >= kMaxCameras) {
                qWarning() << "camera order" << k << "->" << to << "is out of range; not saved";
                continue;
            }
            // Cut to 99 characters, the longest that isValidSerial accepts.
            entries[to] = viewSerials.at(k).left(99);
        }
    }
    QStringList& serials = cameraSerials();
    while (serials.size() < kMaxCameras) serials.append(QStringLiteral("0"));
    for (int n = 0; n < kMaxCameras; ++n) serials[n] = entries.at(n);
    const bool ok = store.saveSerialNumbers();
    if (!ok) qWarning() << "SN.db: the serial numbers could not be written";
    for (int n = 0; n < count && n < kMaxCameras; ++n)
        if (record) record(QStringLiteral("Save SN %1: %2").arg(n + 1).arg(entries.at(n)));
    return ok;
}

}  // namespace mm
