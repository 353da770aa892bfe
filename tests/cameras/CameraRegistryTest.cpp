// The family table, discovery, ordering by remembered serial numbers, creation, which question
// start-up must ask, and saving the serial numbers.

#include "text/TextTable.h"
#include "cameras/CameraFamilies.h"
#include "cameras/CameraRegistry.h"
#include "cameras/GuardedCamera.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "support/TestWorkdir.h"
#include "FakeCamera.h"

#include <QDir>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace mm;

using mmtest::FakeBehaviour;
using mmtest::FakeCamera;
using mmtest::FakeFamily;
using mmtest::fakeInfo;

namespace {

// Tests the camera registry: which families exist and in what order they are searched, how the
// cameras found are sorted by the serial numbers remembered from the last start, how cameras are
// made with failures left out or simulated ones put in, and how serial numbers are saved or
// cleared. RegistryTest builds an SN.db with eight serialNB rows set to 0, opens a
// SystemParamStore on that connection, collects the registry's record lines and shortens the guard
// limits. Each test installs fake families through setFamilyFactory, then calls discover before
// createCameras.
QStringList serialsOf(const QList<CameraInfo>& list) {
    QStringList out;
    for (const CameraInfo& i : list) out.append(i.serialText());
    return out;
}

// Pads the entries with "0" up to the eight slots of the stored table, so remembered({}) gives
// eight zeros; more than eight entries are kept as given.
QStringList remembered(std::initializer_list<const char*> entries) {
    QStringList out;
    for (const char* e : entries) out.append(QString::fromLatin1(e));
    while (out.size() < 8) out.append(QStringLiteral("0"));
    return out;
}

class RegistryTest : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("snTest"));
            db.setDatabaseName(workdir.file(QStringLiteral("SN.db")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("create table sysparam (name text, value text)")));
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(q.exec(QStringLiteral("insert into sysparam values('serialNB%1', '0')").arg(i)));
        }
        store = std::make_unique<SystemParamStore>(QStringLiteral("noParam"), QStringLiteral("snTest"));
        // Record lines are collected so the save tests can compare them.
        registry.record = [this](const QString& s) { records.append(s); };
        GuardedCamera::timeouts() = {300, 300, 300};
    }
    void TearDown() override {
        gate.release();
        // The store is dropped before removeDatabase, because Qt expects no live handles to a
        // connection that is removed.
        store.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("snTest"));
        GuardedCamera::timeouts() = {};
    }
    QStringList storedSerials() {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("snTest")));
        // Ordering by name puts serialNB0 to serialNB7 in slot order, since each name has one
        // digit.
        q.exec(QStringLiteral("select value from sysparam order by name"));
        QStringList out;
        while (q.next()) out.append(q.value(0).toString());
        return out;
    }
    void addFamily(const char* iid, FakeBehaviour* b) {
        const QString id = QString::fromLatin1(iid);
        // The factory keeps the behaviour pointer, so b must outlive every family made from it.
        registry.setFamilyFactory(id, [b, id] { return new FakeFamily(b, id); });
    }

    mmtest::Gate gate;
    CameraRegistry registry;
    std::unique_ptr<SystemParamStore> store;
    QStringList records;
};

}  // namespace

TEST(CameraOrdering, SortsByRememberedSerialNumbers) {
    struct Case {
        const char* name;
        QStringList found;
        QStringList remembered;
        QStringList expected;
    };
    // Remembered entries shorter than nine characters never match (ABCDEFGH has eight). Cameras
    // that do not match follow the matched ones in discovery order. The slot decides the order
    // even with zeros in front of it, and matching compares case exactly.
    const std::vector<Case> cases = {
        {"remembered 2 and 1 before a new camera", {"HIK000002", "HIK000001", "MIND00003"},
         remembered({"HIK000001", "HIK000002"}), {"HIK000001", "HIK000002", "MIND00003"}},
        {"nothing remembered keeps discovery order", {"B00000001", "A00000001"}, remembered({}),
         {"B00000001", "A00000001"}},
        {"short entries never match", {"ABCDEFGH", "XYZ000001"}, remembered({"ABCDEFGH", "XYZ000001"}),
         {"XYZ000001", "ABCDEFGH"}},
        {"remembered in slot 3 only", {"A00000001", "B00000001", "C00000001"},
         remembered({"0", "0", "C00000001"}), {"C00000001", "A00000001", "B00000001"}},
        {"match is case-sensitive", {"abc000001", "ABC000002"}, remembered({"ABC000001", "ABC000002"}),
         {"ABC000002", "abc000001"}},
    };
    for (const Case& c : cases) {
        QList<CameraInfo> list;
        for (const QString& s : c.found) list.append(fakeInfo(s.toLatin1().constData()));
        CameraRegistry::sortBySerialNumbers(list, c.remembered);
        EXPECT_EQ(serialsOf(list), c.expected) << c.name;
    }
}

TEST(CameraOrdering, ValidSerialIsNineToNinetyNineCharacters) {
    // Bounds: 8 characters are refused, 9 and 99 accepted, and 100 refused.
    EXPECT_FALSE(CameraRegistry::isValidSerial(QStringLiteral("0")));
    EXPECT_FALSE(CameraRegistry::isValidSerial(QStringLiteral("12345678")));
    EXPECT_TRUE(CameraRegistry::isValidSerial(QStringLiteral("123456789")));
    EXPECT_TRUE(CameraRegistry::isValidSerial(QString(99, QLatin1Char('x'))));
    EXPECT_FALSE(CameraRegistry::isValidSerial(QString(100, QLatin1Char('x'))));
}

TEST(CameraFamilies, IdentifiersBitsAndSearchOrderAreTheKnownOnes) {
    QStringList searched;
    for (const CameraFamilyEntry& e : cameraFamilies())
        if (e.maskBit) searched << QStringLiteral("%1 0x%2").arg(QLatin1String(e.iid)).arg(e.maskBit, 0, 16);
    EXPECT_EQ(searched, QStringList({"hikircamera_IID 0x10", "fotriccamera_IID 0x100", "hikcamera_IID 0x8",
                                     "mindcamera_IID 0x4", "do3thinkcamera_IID 0x200", "genicamcamera_IID 0x800",
                                     "replaycamera_IID 0x400"}));
    // The makers' mask leaves out the families the monitor adds of its own (GenICam, replay).
    uint32_t vendors = 0;
    for (const CameraFamilyEntry& e : cameraFamilies())
        if (e.maskBit != kGenicamBit && QLatin1String(e.iid) != QLatin1String("replaycamera_IID")) vendors |= e.maskBit;
    EXPECT_EQ(vendors, CameraRegistry::kAllVendorFamilies);
    // A family without a bit in the table gets 0, whether it is known or not.
    EXPECT_EQ(CameraRegistry::familyBit(QStringLiteral("simulatecamera_IID")), 0u) << "never searched";
    EXPECT_EQ(CameraRegistry::familyBit(QStringLiteral("nosuchcamera_IID")), 0u);
}

TEST_F(RegistryTest, SearchesFamiliesInOrderAndSortsByRememberedNumbers) {
    FakeBehaviour hik, mind, fotric;
    hik.devices = {fakeInfo("HIK000002", 0), fakeInfo("HIK000001", 1)};
    mind.devices = {fakeInfo("MIND00003", 0, "mindcamera_IID")};
    fotric.devices = {fakeInfo("192.168.1.10", 0, "fotriccamera_IID")};
    addFamily("hikcamera_IID", &hik);
    addFamily("mindcamera_IID", &mind);
    addFamily("fotriccamera_IID", &fotric);

    // With nothing remembered, the order is the family search order of the table (fotric, then
    // hik, then mind), each family in its own discovery order.
    registry.discover(remembered({}));
    EXPECT_EQ(serialsOf(registry.found()), QStringList({"192.168.1.10", "HIK000002", "HIK000001", "MIND00003"}));

    registry.discover(remembered({"HIK000001", "HIK000002"}));
    // The remembered HIK000001 and HIK000002 move to the front in slot order; the rest keep
    // discovery order.
    EXPECT_EQ(serialsOf(registry.found()), QStringList({"HIK000001", "HIK000002", "192.168.1.10", "MIND00003"}));

    // A family whose bit is off is not searched.
    registry.driverMask = CameraRegistry::familyBit(QStringLiteral("hikcamera_IID"));
    registry.discover(remembered({}));
    EXPECT_EQ(serialsOf(registry.found()), QStringList({"HIK000002", "HIK000001"}));
}

TEST_F(RegistryTest, NineCamerasFoundGiveEight) {
    FakeBehaviour hik;
    // Serials HIK000000 to HIK000008, nine in all.
    for (int i = 0; i < 9; ++i) hik.devices.append(fakeInfo(QByteArray("HIK00000" + QByteArray::number(i)).constData(), i));
    addFamily("hikcamera_IID", &hik);
    registry.discover(remembered({"HIK000008"}));
    // Creation stops at eight cameras. HIK000008 is remembered and moves first, so the eighth
    // camera made is HIK000006 and HIK000007 is left out.
    ASSERT_EQ(registry.createCameras(false), 8);
    EXPECT_EQ(registry.camera(0)->serialNumber(), QStringLiteral("HIK000008"));
    EXPECT_EQ(registry.camera(7)->serialNumber(), QStringLiteral("HIK000006"));
    EXPECT_FALSE(registry.simulation());
}

TEST_F(RegistryTest, FamilyWhoseSearchBlocksFindsNothingAndTheOthersAreStillSearched) {
    // Left behind blocked by design; what it touches outlives the test (and is never freed).
    auto* lateGate = new mmtest::Gate;
    auto* stuck = new FakeBehaviour;
    stuck->gate = lateGate;
    stuck->enumerateBlocks = true;
    stuck->devices = {fakeInfo("HIKIR0001", 0, "hikircamera_IID")};
    FakeBehaviour hik;
    hik.devices = {fakeInfo("HIK000001", 0)};
    addFamily("hikircamera_IID", stuck);
    addFamily("hikcamera_IID", &hik);
    registry.discover(remembered({}));
    // Only the blocked family's device is missing; the other family's search still ran.
    EXPECT_EQ(serialsOf(registry.found()), QStringList({"HIK000001"}));
    ASSERT_EQ(registry.createCameras(false), 1);
    lateGate->release();
}

TEST_F(RegistryTest, FailingBlockingOrThrowingCamerasAreLeftOutAndTheRestMoveUp) {
    // The blocked driver is left behind by design and returns after this test has ended, so what
    // it touches must outlive the test (and is never freed).
    auto* lateGate = new mmtest::Gate;
    auto* hik = new FakeBehaviour;
    hik->gate = lateGate;
    hik->devices = {fakeInfo("HIK000001", 0), fakeInfo("HIK000002", 1), fakeInfo("HIK000003", 2),
                    fakeInfo("HIK000004", 3)};
    // HIK000001 fails to open, HIK000002 blocks and HIK000003 throws, which leaves HIK000004 as
    // the only camera that opens.
    hik->openFaults = QStringList{QStringLiteral("HIK000001")};
    hik->openBlocks = QStringList{QStringLiteral("HIK000002")};
    hik->openThrows = QStringList{QStringLiteral("HIK000003")};
    addFamily("hikcamera_IID", hik);
    registry.discover(remembered({}));
    // The true argument turns colour mode on, as the call log below shows.
    ASSERT_EQ(registry.createCameras(true), 1);
    EXPECT_EQ(registry.camera(0)->serialNumber(), QStringLiteral("HIK000004"));
    // The colour mode reaches the driver before open.
    std::lock_guard<std::mutex> lock(hik->callMutex);
    // setColorMode comes before the open of the camera that succeeded.
    EXPECT_LT(hik->calls.indexOf("setColorMode 1"), hik->calls.indexOf("open HIK000004"));
    lateGate->release();
}

TEST_F(RegistryTest, NoCameraGivesTwoSimulatedCamerasAndTheNoCameraQuestion) {
    FakeBehaviour hik;
    addFamily("hikcamera_IID", &hik);
    // cameraSerials() is a shared list; the numbers are set there so the later check shows that
    // the registry left them alone.
    cameraSerials() = remembered({"HIK000001", "HIK000002"});
    registry.discover(cameraSerials());
    // With no device found, the registry makes two simulated cameras, with indices 0 and 1.
    ASSERT_EQ(registry.createCameras(false), 2);
    EXPECT_TRUE(registry.simulation());
    EXPECT_EQ(registry.camera(0)->iid(), QStringLiteral("simulatecamera_IID"));
    EXPECT_EQ(registry.camera(1)->cameraInfo().index, 1);

    // Behind the guard the simulated camera still fills the destination on every fetch.
    QImage tpl(1920, 1080, QImage::Format_Grayscale8);
    // The grey value 77 of the template saved below is what the fetch must then copy into the
    // frame.
    tpl.fill(QColor(77, 77, 77));
    QDir().mkpath(QStringLiteral("cammer15"));
    ASSERT_TRUE(tpl.save(QStringLiteral("cammer15/template0.bmp")));
    registry.camera(0)->simulateTrigger();
    std::vector<uint8_t> frame(registry.camera(0)->frameByteLength(), 0);
    // fetchImage returns false here, yet it still fills the destination from the template.
    EXPECT_FALSE(registry.camera(0)->fetchImage(frame.data()));
    EXPECT_EQ(frame[0], 77);
    int frames = 5;
    // The count call reports true and leaves frames at its old value.
    EXPECT_TRUE(registry.camera(0)->takeFrameCount(&frames));
    EXPECT_EQ(frames, 5);

    // Whatever the remembered count, the question is the one about no usable camera; the
    // registry itself asks nothing and keeps the numbers until told to clear them.
    for (int serialCount : {0, 2, 5})
        EXPECT_EQ(registry.serialQuestion(serialCount), CameraRegistry::SerialQuestion::NoUsableCamera);
    EXPECT_EQ(CameraRegistry::questionText(CameraRegistry::SerialQuestion::NoUsableCamera),
              tz("没有检测到可用的摄像机，请检查连线！\r\n是否清除相机SN码？"));
    EXPECT_EQ(cameraSerials().at(0), QStringLiteral("HIK000001"));
    // Clearing writes through the store into SN.db, which the test then reads back.
    ASSERT_TRUE(registry.clearSerialNumbers(*store));
    EXPECT_EQ(storedSerials(), mmtest::noSerials());
}

TEST_F(RegistryTest, ChangedCameraCountIsTheQuestionOnlyWhenNumbersWereRemembered) {
    FakeBehaviour hik;
    hik.devices = {fakeInfo("HIK000001", 0)};
    addFamily("hikcamera_IID", &hik);
    registry.discover(remembered({"HIK000001", "HIK000002"}));
    ASSERT_EQ(registry.createCameras(false), 1);

    struct Case {
        int serialCount;
        CameraRegistry::SerialQuestion expected;
    };
    // One camera was made: 2 remembered differs and asks the count question, 1 matches, and 0
    // means nothing was remembered, so neither of these asks.
    for (const Case& c : {Case{2, CameraRegistry::SerialQuestion::CameraCountChanged},
                          Case{1, CameraRegistry::SerialQuestion::None},
                          Case{0, CameraRegistry::SerialQuestion::None}})
        EXPECT_EQ(registry.serialQuestion(c.serialCount), c.expected) << c.serialCount;
    EXPECT_EQ(CameraRegistry::questionText(CameraRegistry::SerialQuestion::CameraCountChanged),
              tz("相机个数已变化，请检查连线！\n是否清除相机SN码？"));
    EXPECT_TRUE(CameraRegistry::questionText(CameraRegistry::SerialQuestion::None).isEmpty());
}

TEST_F(RegistryTest, SavesSerialNumbersThroughTheOrderTable) {
    FakeBehaviour hik;
    hik.devices = {fakeInfo("HIK000001", 0), fakeInfo("HIK000002", 1)};
    addFamily("hikcamera_IID", &hik);
    registry.discover(remembered({}));
    ASSERT_EQ(registry.createCameras(false), 2);

    // Identity order first.
    ASSERT_TRUE(registry.saveSerialNumbers(false, {"HIK000001", "HIK000002"}, *store));
    EXPECT_EQ(storedSerials().mid(0, 3), QStringList({"HIK000001", "HIK000002", "0"}));
    EXPECT_EQ(records, QStringList({"Save SN 1: HIK000001", "Save SN 2: HIK000002"}));

    // Swapped: screen camera 1 becomes camera 2 at the next start.
    records.clear();
    registry.order()[0] = 1;
    registry.order()[1] = 0;
    ASSERT_TRUE(registry.saveSerialNumbers(false, {"HIK000001", "HIK000002"}, *store));
    // The first slot holds HIK000002, because order()[0] = 1 takes the second serial for it.
    EXPECT_EQ(storedSerials().mid(0, 2), QStringList({"HIK000002", "HIK000001"}));
    EXPECT_EQ(records, QStringList({"Save SN 1: HIK000002", "Save SN 2: HIK000001"}));

    // Cleared.
    records.clear();
    // true clears each saved slot to 0, whatever the order says.
    ASSERT_TRUE(registry.saveSerialNumbers(true, {"HIK000001", "HIK000002"}, *store));
    EXPECT_EQ(storedSerials(), mmtest::noSerials());
    EXPECT_EQ(records, QStringList({"Save SN 1: 0", "Save SN 2: 0"}));

    // The next start finds them in the saved order.
    registry.order()[0] = 1;
    registry.order()[1] = 0;
    // Saved in swapped order, then fed back to discover as if read at the next start.
    registry.saveSerialNumbers(false, {"HIK000001", "HIK000002"}, *store);
    registry.discover(storedSerials());
    EXPECT_EQ(serialsOf(registry.found()), QStringList({"HIK000002", "HIK000001"}));
}

TEST_F(RegistryTest, OrderWithAPositionChosenTwiceIsRefusedAndNothingSaved) {
    FakeBehaviour hik;
    hik.devices = {fakeInfo("HIK000001", 0), fakeInfo("HIK000002", 1)};
    addFamily("hikcamera_IID", &hik);
    registry.discover(remembered({}));
    ASSERT_EQ(registry.createCameras(false), 2);
    registry.order()[0] = 1;
    // Both screen positions point at camera index 1.
    registry.order()[1] = 1;
    const CameraRegistry::OrderConfirmation refused = registry.confirmOrder({"HIK000001", "HIK000002"}, *store);
    // duplicate is the repeated camera, numbered from 1: index 1 is reported as 2.
    EXPECT_EQ(refused.duplicate, 2);
    EXPECT_FALSE(refused.saved);
    EXPECT_EQ(CameraRegistry::duplicateText(refused.duplicate), tz("%1号重复设置，请重新修改！").arg(2));
    // A refused order writes nothing and records nothing.
    EXPECT_EQ(storedSerials(), mmtest::noSerials());
    EXPECT_TRUE(records.isEmpty());

    registry.order()[0] = 1;
    registry.order()[1] = 0;
    // A valid permutation is saved, and the first slot gets HIK000002.
    const CameraRegistry::OrderConfirmation saved = registry.confirmOrder({"HIK000001", "HIK000002"}, *store);
    EXPECT_EQ(saved.duplicate, 0);
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(storedSerials().mid(0, 2), QStringList({"HIK000002", "HIK000001"}));
}
