#include "cameras/CameraRegistry.h"

#include "text/TextTable.h"
#include "cameras/GuardedCamera.h"
#include "cameras/replay/ReplayCamera.h"
#include "cameras/simulated/SimulateCamera.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/RecordLog.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"

#include <QDebug>
#include <QThread>

namespace mm {

CameraRegistry::CameraRegistry() {
    // The search order: thermal Hikvision, Fotric, Hikrobot, MindVision, DO3THINK, then replay.
    m_families = {
        {HikIRBit, QString::fromLatin1(CameraIid::HikIR), nullptr},
        {FotricBit, QString::fromLatin1(CameraIid::Fotric), nullptr},
        {HikBit, QString::fromLatin1(CameraIid::Hik), nullptr},
        {MindBit, QString::fromLatin1(CameraIid::Mind), nullptr},
        {Do3thinkBit, QString::fromLatin1(CameraIid::Do3think), nullptr},
        {ReplayBit, QString::fromLatin1(CameraIid::Replay), [] { return new ReplayCamera; }},
    };
    for (int& o : m_order) o = int(&o - m_order.data());
    record = [](const QString& sentence) { RecordLog::InsertRecord(sentence); };
    wait = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
}

CameraRegistry::~CameraRegistry() {
    m_cameras.clear();
    qDeleteAll(m_prototypes);
}

CameraRegistry& cameraRegistry() {
    static CameraRegistry registry;
    return registry;
}

void CameraRegistry::setFamilyFactory(const QString& iid, Factory factory) {
    for (Family& f : m_families) {
        if (f.iid == iid) {
            f.factory = std::move(factory);
            return;
        }
    }
    qWarning() << "camera registry: unknown driver family" << iid;
}

CameraInterface* CameraRegistry::prototype(const QString& iid) const { return m_prototypes.value(iid, nullptr); }

CameraInterface* CameraRegistry::camera(int index) const {
    if (index < 0 || index >= int(m_cameras.size())) return nullptr;
    return m_cameras[size_t(index)].get();
}

bool CameraRegistry::isValidSerial(const QString& entry) {
    const int n = entry.toLatin1().size();
    return n >= 9 && n <= 99;
}

void CameraRegistry::sortBySerialNumbers(QList<CameraInfo>& found, const QStringList& remembered) {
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

void CameraRegistry::discover(const QStringList& remembered) {
    m_found.clear();
    for (const Family& family : m_families) {
        if (!(driverMask & family.bit) || !family.factory) continue;
        if (!m_prototypes.contains(family.iid)) {
            CameraInterface* made = nullptr;
            try {
                made = family.factory();
            } catch (...) {
                qCritical() << "camera family" << family.iid << ": its prototype cannot be made";
            }
            if (!made) continue;
            m_prototypes.insert(family.iid, new GuardedCamera(made));
        }
        const QList<CameraInfo> list = m_prototypes.value(family.iid)->enumerate();
        qInfo() << "camera family" << family.iid << "found" << list.size() << "devices";
        for (CameraInfo info : list) {
            if (info.iid.isEmpty()) info.iid = family.iid;
            m_found.append(info);
        }
    }
    sortBySerialNumbers(m_found, remembered);
}

CameraInterface* CameraRegistry::createCamera(const CameraInfo& info, bool colorMode) {
    CameraInterface* proto = m_prototypes.value(info.iid, nullptr);
    if (!proto) {
        qWarning() << "camera registry: no driver for" << info.iid;
        return nullptr;
    }
    CameraInterface* cam = proto->createCamera(info);
    if (!cam) {
        qWarning() << "camera" << info.serialText() << "of" << info.iid << "could not be made";
        return nullptr;
    }
    cam->setColorMode(colorMode);
    if (!cam->open()) {
        qWarning() << "camera" << info.serialText() << "of" << info.iid << "did not open; left out";
        delete cam;
        return nullptr;
    }
    return cam;
}

int CameraRegistry::createCameras(bool colorMode) {
    m_cameras.clear();
    m_simulation = false;
    const int take = qMin(kMaxCameras, m_found.size());
    for (int i = 0; i < take; ++i) {
        if (CameraInterface* cam = createCamera(m_found.at(i), colorMode)) m_cameras.emplace_back(cam);
    }
    if (m_cameras.empty()) {
        qWarning() << "no usable camera; the two simulated cameras stand in";
        if (!m_prototypes.contains(QString::fromLatin1(CameraIid::Simulate)))
            m_prototypes.insert(QString::fromLatin1(CameraIid::Simulate), new GuardedCamera(new SimulateCamera));
        m_found = m_prototypes.value(QString::fromLatin1(CameraIid::Simulate))->enumerate();
        m_simulation = true;
        for (const CameraInfo& info : m_found)
            if (CameraInterface* cam = createCamera(info, colorMode)) m_cameras.emplace_back(cam);
    }
    qInfo() << "cameras in use:" << m_cameras.size() << (m_simulation ? "(simulated)" : "");
    return int(m_cameras.size());
}

void CameraRegistry::askAboutSerialNumbers(int serialCount, SystemParamStore& store) {
    if (m_simulation) {
        if (dialogs().question(tz("没有检测到可用的摄像机，请检查连线！\r\n是否清除相机SN码？")))
            saveSerialNumbers(true, {}, store);
        return;
    }
    if (serialCount > 0 && m_found.size() != serialCount) {
        if (!dialogs().question(tz("相机个数已变化，请检查连线！\n是否清除相机SN码？"))) return;
        saveSerialNumbers(true, {}, store);
        Databases::closeAll();
        if (wait) wait(500);
        systemActions().reboot();
    }
}

int CameraRegistry::duplicateChoice(int count) const {
    count = qBound(0, count, kMaxCameras);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (m_order[size_t(i)] == m_order[size_t(j)]) return m_order[size_t(i)] + 1;
    return 0;
}

bool CameraRegistry::confirmOrder(const QStringList& viewSerials, SystemParamStore& store) {
    if (const int twice = duplicateChoice(cameraCount())) {
        dialogs().note(tz("%1号重复设置，请重新修改！").arg(twice));
        return false;
    }
    return saveSerialNumbers(false, viewSerials, store);
}

bool CameraRegistry::saveSerialNumbers(bool clear, const QStringList& viewSerials, SystemParamStore& store) {
    QStringList entries;
    for (int n = 0; n < kMaxCameras; ++n) entries.append(QStringLiteral("0"));
    const int count = cameraCount();
    if (!clear) {
        for (int k = 0; k < count && k < viewSerials.size(); ++k) {
            const int to = m_order[size_t(k)];
            if (to < 0 || to >= kMaxCameras) {
                qWarning() << "camera order" << k << "->" << to << "is out of range; not saved";
                continue;
            }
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
