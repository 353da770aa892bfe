#pragma once
// Finds the connected cameras at start-up, gives each a fixed screen number that survives
// restarts by remembering serial numbers, and creates the camera objects. Every driver object it
// hands out is wrapped so that a blocking or throwing driver cannot hang start-up or the cycle.

#include "cameras/CameraInfo.h"
#include "cameras/CameraInterface.h"
#include "params/Limits.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mm {

class SystemParamStore;

class CameraRegistry {
public:
    // Driver mask bits of the families, and the order in which they are searched.
    enum FamilyBit : uint32_t {
        HikIRBit = 0x10,
        FotricBit = 0x100,
        HikBit = 0x8,
        MindBit = 0x4,
        Do3thinkBit = 0x200,
        ReplayBit = 0x400,  // our replay family: searched last, only when folders were given
    };
    static constexpr uint32_t kAllVendorFamilies = 0x31C;

    using Factory = std::function<CameraInterface*()>;  // makes an unopened prototype

    CameraRegistry();
    ~CameraRegistry();

    // A driver family makes itself known; families without a factory contribute no cameras.
    void setFamilyFactory(const QString& iid, Factory factory);

    uint32_t driverMask = kAllVendorFamilies;

    // Builds the prototype table and the found list and sorts it by the remembered numbers.
    void discover(const QStringList& remembered);
    // For n = 7 down to 0, every record whose serial number equals remembered entry n moves to
    // the front: the camera remembered as camera 1 comes first.
    static void sortBySerialNumbers(QList<CameraInfo>& found, const QStringList& remembered);
    // True for entries that can match a camera (9 to 99 characters).
    static bool isValidSerial(const QString& entry);

    // Looks up the prototype of the record's family, makes, sets the colour mode on and opens a
    // camera; nullptr when any step fails. The caller owns the result.
    CameraInterface* createCamera(const CameraInfo& info, bool colorMode);
    // Creates the cameras of the first eight records (a failing one is left out and the rest move
    // up); without any, switches to the two simulated cameras. Returns the camera count.
    int createCameras(bool colorMode);

    // After the main screen is built: the clearing question for no usable camera, or for a
    // changed camera count (with a reboot when confirmed). The store writes SN.db.
    void askAboutSerialNumbers(int serialCount, SystemParamStore& store);

    // Rewrites the remembered numbers: cleared, or from the views' serial texts placed by the
    // order table. Writes SN.db through the store and one record per camera.
    bool saveSerialNumbers(bool clear, const QStringList& viewSerials, SystemParamStore& store);

    // The ordering dialog's confirmation: a position chosen twice is refused with the warning
    // (nothing saved); otherwise the numbers are saved in the new order. True when saved.
    bool confirmOrder(const QStringList& viewSerials, SystemParamStore& store);
    // The 1-based position chosen twice among the first count cameras, or 0.
    int duplicateChoice(int count) const;

    int cameraCount() const { return int(m_cameras.size()); }
    CameraInterface* camera(int index) const;
    const QList<CameraInfo>& found() const { return m_found; }
    bool simulation() const { return m_simulation; }
    CameraInterface* prototype(const QString& iid) const;
    std::array<int, kMaxCameras>& order() { return m_order; }

    // Where the operation records go (the record log by default).
    std::function<void(const QString&)> record;
    // The pause between closing the databases and the reboot.
    std::function<void(int ms)> wait;

private:
    struct Family {
        uint32_t bit;
        QString iid;
        Factory factory;
    };
    std::vector<Family> m_families;
    QMap<QString, CameraInterface*> m_prototypes;  // owned
    QList<CameraInfo> m_found;
    std::vector<std::unique_ptr<CameraInterface>> m_cameras;
    std::array<int, kMaxCameras> m_order{};
    bool m_simulation = false;
};

// The process-wide registry.
CameraRegistry& cameraRegistry();

}  // namespace mm
