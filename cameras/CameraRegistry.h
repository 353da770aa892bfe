#pragma once
// Finds the connected cameras at start-up, gives each a fixed screen number that survives
// restarts by remembering serial numbers, and creates the camera objects. Every family and camera
// it hands out is wrapped so that a blocking or throwing driver cannot hang start-up or the cycle.
// It asks nothing itself: it says which question start-up has to ask and does what the answer
// asks for.

#include "cameras/CameraFamily.h"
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
#include <map>
#include <memory>
#include <vector>

namespace mm {

class SystemParamStore;

class CameraRegistry {
public:
    // The makers' families the main window searches (every one but replay).
    static constexpr uint32_t kAllVendorFamilies = 0x31C;
    // The driver-mask bit of a registered family; 0 when unknown.
    static uint32_t familyBit(const QString& iid);

    using Factory = std::function<CameraFamily*()>;  // makes the family, unwrapped

    CameraRegistry();
    ~CameraRegistry();

    // Replaces the factory of a registered family (tests put their own drivers in this way).
    void setFamilyFactory(const QString& iid, Factory factory);

    uint32_t driverMask = kAllVendorFamilies;

    // Searches the families of the driver mask and sorts what they found by the remembered numbers.
    void discover(const QStringList& remembered);
    // For n = 7 down to 0, every record whose serial number equals remembered entry n moves to
    // the front: the camera remembered as camera 1 comes first.
    static void sortBySerialNumbers(QList<CameraInfo>& found, const QStringList& remembered);
    // True for entries that can match a camera (9 to 99 characters).
    static bool isValidSerial(const QString& entry);

    // Makes the camera of a record through its family, sets the colour mode and opens it;
    // nullptr when any step fails. The caller owns the result.
    CameraInterface* createCamera(const CameraInfo& info, bool colorMode);
    // Creates the cameras of the first eight records (a failing one is left out and the rest move
    // up); without any, switches to the two simulated cameras. Returns the camera count.
    int createCameras(bool colorMode);

    // What start-up must ask once the main screen is built.
    enum class SerialQuestion {
        None,
        NoUsableCamera,      // the simulated cameras stand in; clearing changes nothing else
        CameraCountChanged,  // clearing is followed by a restart of the machine
    };
    SerialQuestion serialQuestion(int serialCount) const;
    // The question's text in the current language (empty for None).
    static QString questionText(SerialQuestion question);

    // Rewrites the remembered numbers: cleared, or from the views' serial texts placed by the
    // order table. Writes SN.db through the store and one record per camera.
    bool saveSerialNumbers(bool clear, const QStringList& viewSerials, SystemParamStore& store);
    bool clearSerialNumbers(SystemParamStore& store) { return saveSerialNumbers(true, {}, store); }

    // The ordering dialog's confirmation. A position chosen twice is refused and nothing saved
    // (duplicate = that 1-based position, for the warning); otherwise the numbers are saved.
    struct OrderConfirmation {
        int duplicate = 0;
        bool saved = false;
    };
    OrderConfirmation confirmOrder(const QStringList& viewSerials, SystemParamStore& store);
    // The warning for a position chosen twice, in the current language.
    static QString duplicateText(int position);
    // The 1-based position chosen twice among the first count cameras, or 0.
    int duplicateChoice(int count) const;

    int cameraCount() const { return int(m_cameras.size()); }
    CameraInterface* camera(int index) const;
    const QList<CameraInfo>& found() const { return m_found; }
    bool simulation() const { return m_simulation; }
    // The (wrapped) family of an iid once discovery has made it; nullptr otherwise.
    CameraFamily* family(const QString& iid) const;
    std::array<int, kMaxCameras>& order() { return m_order; }

    // Where the operation records go; start-up points it at the record log (none: not recorded).
    std::function<void(const QString&)> record;

private:
    struct Family {
        uint32_t bit;
        QString iid;
        Factory factory;
    };
    CameraFamily* makeFamily(const Family& family);

    std::vector<Family> m_families;  // in search order
    std::map<QString, std::unique_ptr<CameraFamily>> m_made;
    QList<CameraInfo> m_found;
    std::vector<std::unique_ptr<CameraInterface>> m_cameras;
    std::array<int, kMaxCameras> m_order{};
    bool m_simulation = false;
};

// The process-wide registry.
CameraRegistry& cameraRegistry();

}  // namespace mm
