// The jobs on whole parameter sets over real folders: backup, restore (also one that breaks off
// halfway), delete, the factory reset, the export to a USB disk (also one that fills up) and the
// search for that disk in canned block-device listings.

#include "core/JobStore.h"
#include "core/SystemControl.h"
#include "params/ParamGroupStore.h"
#include "params/SystemParams.h"
#include "service/DialogService.h"
#include "service/SystemActions.h"
#include "service/TreeCopy.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;
using mmtest::readFile;

namespace {

// Writes a file, making its folders first.
bool writeFile(const QString& path, const QByteArray& bytes) {
    // Parent folders are made first, so nested paths such as paraGroup/Mold
    // A/cammer31/template0.bmp can be written. Only the write's result is returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return mmtest::writeFile(path, bytes);
}

// The listing has two partitions on sda and a vfat stick on sdb. The tests below expect
// findUsbDisk to mount /dev/sdb1 from it, and the sda entries never to be chosen.
const QString kListing = QStringLiteral(
    "/dev/sda1: UUID=\"1A2B\" TYPE=\"vfat\" PARTUUID=\"a-01\"\n"
    "/dev/sda2: UUID=\"77aa\" TYPE=\"ext4\" PARTUUID=\"a-02\"\n"
    "/dev/sdb1: LABEL=\"STICK\" UUID=\"5C3D\" TYPE=\"vfat\" PARTUUID=\"b-01\"\n");

// Records every action and plays the kernel's part for mount and umount on a mounts file.
class MountingActions : public RecordingSystemActions {
public:
    explicit MountingActions(QString mountsFile) : m_mounts(std::move(mountsFile)) {}
    // Each action is recorded first. A mount that works appends a "device mountpoint vfat rw 0 0"
    // line to the mounts file. An umount deletes the last line whose second field equals the
    // unmounted path, searching backwards so the newest mount on that point goes first, and it
    // removes only one line.
    bool perform(const SystemAction& a) override {
        RecordingSystemActions::perform(a);
        if (a.program == "mount" && mountWorks) {
            QByteArray text = readFile(m_mounts);
            text += (a.args.at(0) + " " + a.args.at(1) + " vfat rw 0 0\n").toUtf8();
            writeFile(m_mounts, text);
        }
        if (a.program == "umount") {
            QList<QByteArray> lines = readFile(m_mounts).split('\n');
            for (int i = lines.size() - 1; i >= 0; --i)
                if (lines[i].split(' ').value(1) == a.args.at(0).toUtf8()) {
                    lines.removeAt(i);
                    break;
                }
            writeFile(m_mounts, lines.join('\n'));
        }
        // Only a mount can fail, and only when mountWorks is false; every other program reports
        // success.
        return a.program != "mount" || mountWorks;
    }
    // When this is false, a mount adds no line to the mounts file and returns false, as when the
    // kernel rejects the device.
    bool mountWorks = true;

private:
    QString m_mounts;
};

// Path -> content of every file under folder.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir base(QDir(folder).absolutePath());
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(base.relativeFilePath(path), readFile(path));
    }
    return files;
}

class JobStoreTest : public mmtest::WorkdirTest {
protected:
    // The services are handed over as unique pointers, and raw pointers are kept for inspection.
    // The SystemControl hooks are replaced so that waits do not sleep, log records are collected,
    // and quit codes are stored instead of ending the process.
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        auto d = std::make_unique<ScriptedDialogService>();
        dialogs = d.get();
        setDialogService(std::move(d));
        mountsFile = usb.filePath("mounts");
        // The mounts file starts with an unrelated proc entry, so the mount check has to pick out
        // its own line.
        writeFile(mountsFile, "proc /proc proc rw 0 0\n");
        auto a = std::make_unique<MountingActions>(mountsFile);
        actions = a.get();
        setSystemActions(std::move(a));
        SystemControl::hooks().wait = [](int) {};
        SystemControl::hooks().record = [this](const QString& text) { records << text; };
        SystemControl::hooks().quit = [this](int code) { quitCodes << code; };
        SystemControl::restartRequested() = false;
        liveParams().paramGroupIndex = 0;

        // This is the working job: folders cammer11, cammer12, cammer21 and cammer22 for two
        // cameras with two detections. The restore test shows that the second digit counts
        // detections, since restoring with four detections removes cammer13 through cammer24.
        for (const char* f : {"cammer11/template0.bmp", "cammer11/ignorepoint.bmp", "cammer12/template0.bmp",
                              "cammer21/template0.bmp", "cammer22/template0.bmp", "cammer22/template1.bmp"})
            writeFile(f, QByteArray("picture of ") + f);
        writeFile("PARAM.db", "parameters of the job");
        writeFile("originalimage/cammer11/template1.bmp", "raw 11");
        writeFile("originalimage/cammer22/template1.bmp", "raw 22");
        QDir().mkpath("paraGroup/default");
        // The factory group holds the reset package, which factoryReset stages and which delete
        // must never remove.
        writeFile("paraGroup/default/20clearsh.tar.gz", "factory package");
    }
    // The copier, the dialog service, the system actions and the hooks are all process-wide, so
    // each is reset here. Otherwise the fakes would reach later tests.
    void TearDown() override {
        TreeCopy::fileCopier() = &TreeCopy::copyFile;
        setDialogService(std::make_unique<UnattendedDialogService>());
        setSystemActions(std::make_unique<DryRunSystemActions>());
        SystemControl::hooks() = SystemControl::defaultHooks();
        SystemControl::restartRequested() = false;
    }

    // Each call builds a new store with the mount point under the temporary usb folder. The
    // blockDevices lambda reads the member listing at call time, so a test can change the listing
    // after building the store.
    JobStore store(int detections = 2) {
        JobStore::Places places;
        places.mountPoint = usb.filePath("mnt");
        places.mountsFile = mountsFile;
        JobStore s(places);
        s.cameras = 2;
        s.detections = detections;
        s.blockDevices = [this] { return listing; };
        QDir().mkpath(places.mountPoint);
        return s;
    }

    QTemporaryDir usb;
    QString mountsFile;
    QString listing = kListing;
    ScriptedDialogService* dialogs = nullptr;
    MountingActions* actions = nullptr;
    QStringList records;
    QList<int> quitCodes;
};

// "mold a" meets the existing "Mold A", so the name match ignores case. The first backup is
// declined at the confirmation and leaves the tree untouched. The second backup asks to confirm
// and then asks about the existing name. It replaces the whole group, which drops the old cammer31
// and takes the lower-case name.
TEST_F(JobStoreTest, BackupUnderAnExistingNameReplacesTheWholeGroupOnlyAfterConfirmation) {
    writeFile("paraGroup/Mold A/PARAM.db", "old parameters");
    writeFile("paraGroup/Mold A/cammer31/template0.bmp", "old camera 3");
    writeFile("paraGroup/other/PARAM.db", "other");
    const auto before = snapshot("paraGroup");

    dialogs->answer = false;
    EXPECT_FALSE(store().backup("mold a"));
    EXPECT_EQ(snapshot("paraGroup"), before);

    dialogs->answer = true;
    int applied = 0;
    ASSERT_TRUE(store().backup("mold a", [&] { ++applied; }));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(dialogs->questions, QStringList({tt(TextId::ConfirmParamGroupBackup), tt(TextId::ConfirmParamGroupBackup),
                                               tt(TextId::ParamGroupNameExists)}));
    EXPECT_EQ(store().groupList(), QStringList({"default", "mold a", "other"}));
    EXPECT_EQ(snapshot("paraGroup/mold a"),
              (QMap<QString, QByteArray>{{"PARAM.db", "parameters of the job"},
                                         {"cammer11/template0.bmp", "picture of cammer11/template0.bmp"},
                                         {"cammer11/ignorepoint.bmp", "picture of cammer11/ignorepoint.bmp"},
                                         {"cammer12/template0.bmp", "picture of cammer12/template0.bmp"},
                                         {"cammer21/template0.bmp", "picture of cammer21/template0.bmp"},
                                         {"cammer22/template0.bmp", "picture of cammer22/template0.bmp"},
                                         {"cammer22/template1.bmp", "picture of cammer22/template1.bmp"}}));
    // The new index 1 is the position of "mold a" in the sorted list {"default", "mold a",
    // "other"}, and sysadd.txt stores the same number.
    EXPECT_EQ(liveParams().paramGroupIndex, 1);
    EXPECT_EQ(readFile("sysadd.txt").trimmed(), "1");
    // Exactly three entries remain, so no staging or old-copy folder is left beside the groups.
    EXPECT_EQ(QDir("paraGroup").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

// Each name is refused with the same note before any question is asked, and ParamGroupStore
// refuses it on its own too. "DEFAULT" is refused as the factory group's name. The empty name gets
// a note of its own, and the working tree stays unchanged.
TEST_F(JobStoreTest, NamesThatWouldLeaveTheStoreOrHideAreRefusedBeforeAnyQuestion) {
    dialogs->answer = true;
    const auto before = snapshot(".");
    for (const QString name : {"../outside", "a/b", "a\\b", "..", "x\"; rm -rf ~", "it's", "a\nb", "tab\tname",
                               ".hidden", "back`tick`"}) {
        dialogs->notes.clear();
        EXPECT_FALSE(store().backup(name)) << name.toStdString();
        EXPECT_EQ(dialogs->notes, QStringList{tt(TextId::ParamGroupNameInvalid)}) << name.toStdString();
        QString error;
        EXPECT_FALSE(ParamGroupStore().backup(name, 2, 2, &error)) << name.toStdString();
    }
    EXPECT_FALSE(store().backup("DEFAULT"));
    dialogs->notes.clear();
    EXPECT_FALSE(store().backup(""));
    EXPECT_EQ(dialogs->notes, QStringList{tt(TextId::ParamGroupNameEmpty)});
    EXPECT_TRUE(dialogs->questions.isEmpty());
    EXPECT_EQ(snapshot("."), before);
    EXPECT_FALSE(QFileInfo::exists("../outside"));
}

// Restoring a group saved with two detections while four are in use removes the folders of
// detections 3 and 4 and any file the group does not hold. It brings back each saved file, leaves
// RECORD.db alone, logs one line, asks a last question preset to No, requests a restart and quits
// with code 0.
TEST_F(JobStoreTest, AGroupOfTwoDetectionsRestoredWithFourInUseReplacesTheJobAndRestarts) {
    dialogs->answer = true;
    ASSERT_TRUE(store(2).backup("two"));
    const auto saved = snapshot("paraGroup/two");
    writeFile("paraGroup/zzz/PARAM.db", "another");
    // The job changes afterwards and runs four detections.
    writeFile("PARAM.db", "changed parameters");
    writeFile("cammer11/template0.bmp", "changed picture");
    writeFile("cammer11/template5.bmp", "new picture");
    writeFile("cammer13/template0.bmp", "detection 3");
    writeFile("cammer24/template0.bmp", "detection 4");
    writeFile("RECORD.db", "records stay");

    ASSERT_TRUE(store(4).restore("two"));
    for (const char* gone : {"cammer13", "cammer14", "cammer23", "cammer24", "cammer11/template5.bmp"})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone;
    for (auto it = saved.begin(); it != saved.end(); ++it) EXPECT_EQ(readFile(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(readFile("RECORD.db"), "records stay");
    EXPECT_EQ(records, QStringList{tt(TextId::ParamGroupRestoredTo).arg("two")});
    EXPECT_EQ(records.first(), "参数组还原为two");
    EXPECT_EQ(dialogs->presets.last(), DefaultButton::No);
    EXPECT_TRUE(SystemControl::restartRequested());
    EXPECT_EQ(quitCodes, QList<int>{0});
    // The stored index is 1 because "two" sits between "default" and "zzz" in the sorted list.
    EXPECT_EQ(readFile("sysadd.txt").trimmed(), "1");
    EXPECT_EQ(QDir().entryList({".paraGroup*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// The copier writes four bytes of the third file and then fails. The restore reports only the
// failure note and undoes everything, with the snapshot equal to the one taken before. It logs
// nothing and neither restarts nor quits.
TEST_F(JobStoreTest, ARestoreWhoseCopyFailsOnTheThirdFileLeavesTheWorkingFilesAsTheyWere) {
    dialogs->answer = true;
    ASSERT_TRUE(store().backup("saved"));
    writeFile("cammer12/template0.bmp", "the job of now");
    writeFile("sysadd.txt", "0\n");
    const auto before = snapshot(".");
    int copies = 0;
    TreeCopy::fileCopier() = [&](const QString& from, const QString& to, QString* error) {
        if (++copies == 3) {
            writeFile(to, readFile(from).left(4));  // as far as it came
            if (error) *error = "interrupted";
            return false;
        }
        return TreeCopy::copyFile(from, to, error);
    };
    EXPECT_FALSE(store().restore("saved"));
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(snapshot("."), before);
    EXPECT_EQ(dialogs->notes, QStringList{tt(TextId::ParamGroupRestoreFailed)});
    EXPECT_TRUE(records.isEmpty());
    EXPECT_FALSE(SystemControl::restartRequested());
    EXPECT_TRUE(quitCodes.isEmpty());
}

TEST_F(JobStoreTest, DeleteRemovesTheGroupAfterConfirmationAndNeverTheFactoryGroup) {
    dialogs->answer = true;
    ASSERT_TRUE(store().backup("a"));
    ASSERT_TRUE(store().backup("b"));
    // Index 2 is "b" among {"a", "b", "default"}, and the test expects removeGroup to leave the
    // index as it is.
    liveParams().paramGroupIndex = 2;
    dialogs->answer = false;
    EXPECT_FALSE(store().removeGroup("a"));
    EXPECT_TRUE(QFileInfo::exists("paraGroup/a/PARAM.db"));
    dialogs->answer = true;
    EXPECT_TRUE(store().removeGroup("a"));
    EXPECT_EQ(store().groupList(), QStringList({"b", "default"}));
    EXPECT_EQ(liveParams().paramGroupIndex, 2);
    // The factory group and a name that climbs out of the store are both refused, and the working
    // PARAM.db stays.
    EXPECT_FALSE(store().removeGroup("default"));
    EXPECT_FALSE(store().removeGroup(".."));
    EXPECT_TRUE(QFileInfo::exists("paraGroup/default/20clearsh.tar.gz"));
    EXPECT_TRUE(QFileInfo::exists("PARAM.db"));
}

// A factory reset copies the default group's package to newupdate.tar.gz and deletes an earlier
// staged newupdate.rar. Without the package it shows the failure note and stages nothing.
TEST_F(JobStoreTest, FactoryResetStagesTheResetPackageAsTheOnlyUpdate) {
    writeFile("newupdate.rar", "an older staged package");
    dialogs->answer = true;
    EXPECT_TRUE(store().factoryReset());
    EXPECT_EQ(dialogs->questions, QStringList{"重置参数?"});
    EXPECT_EQ(readFile("newupdate.tar.gz"), "factory package");
    EXPECT_FALSE(QFileInfo::exists("newupdate.rar"));

    QFile::remove("paraGroup/default/20clearsh.tar.gz");
    QFile::remove("newupdate.tar.gz");
    EXPECT_FALSE(store().factoryReset());
    EXPECT_EQ(dialogs->notes, QStringList{tt(TextId::FactoryResetFailed)});
    EXPECT_FALSE(QFileInfo::exists("newupdate.tar.gz"));
}

// The export writes one time-stamped folder, yyyy-MM-dd_hh.mm.ss, holding a copy named after the
// working folder. After the copy succeeds, the raw image folders are emptied. The last two actions
// are sync and then umount.
TEST_F(JobStoreTest, ExportCopiesTheInstallationThenEmptiesTheRawImages) {
    dialogs->answer = true;
    JobStore s = store();
    ASSERT_TRUE(s.exportData());
    const QString mount = s.places().mountPoint;
    const QStringList stamps = QDir(mount).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d$").match(stamps.first()).hasMatch());
    const QString copy = mount + "/" + stamps.first() + "/" + QFileInfo(workdir.path()).fileName();
    EXPECT_EQ(readFile(copy + "/originalimage/cammer22/template1.bmp"), "raw 22");
    EXPECT_EQ(readFile(copy + "/cammer11/template0.bmp"), "picture of cammer11/template0.bmp");
    EXPECT_TRUE(QDir("originalimage/cammer11").isEmpty());
    EXPECT_TRUE(QDir("originalimage/cammer22").isEmpty());
    EXPECT_EQ(dialogs->notes, QStringList{tt(TextId::ExportSucceeded)});
    const QStringList done = actions->descriptions();
    EXPECT_EQ(done.mid(done.size() - 2), QStringList({"sync", "umount " + mount}));
}

TEST_F(JobStoreTest, AnExportThatFillsTheDiskKeepsTheRawImagesAndLeavesNoPartialCopy) {
    dialogs->answer = true;
    int copies = 0;
    TreeCopy::fileCopier() = [&](const QString& from, const QString& to, QString* error) {
        // Only copies onto the stick are counted. The fifth one writes three bytes and then fails,
        // like a full disk.
        if (to.startsWith(usb.path()) && ++copies > 4) {
            // A full disk: part of the file arrives, then the write fails.
            writeFile(to, readFile(from).left(3));
            if (error) *error = "No space left on device";
            return false;
        }
        return TreeCopy::copyFile(from, to, error);
    };
    JobStore s = store();
    EXPECT_FALSE(s.exportData());
    EXPECT_EQ(readFile("originalimage/cammer11/template1.bmp"), "raw 11");
    EXPECT_EQ(readFile("originalimage/cammer22/template1.bmp"), "raw 22");
    // The partial copy is removed, the raw images are kept, and the stick is still unmounted.
    EXPECT_TRUE(QDir(s.places().mountPoint).isEmpty());
    EXPECT_EQ(dialogs->notes, QStringList{tt(TextId::ExportFailed)});
    EXPECT_TRUE(actions->descriptions().contains("umount " + s.places().mountPoint));
}

// Answers yes to every question, and to the question to plug a disk in as often as retries says.
class RetryDialogs : public ScriptedDialogService {
public:
    // Every question is recorded. Each plug-in retry uses up one of retries through the
    // post-decrement, so retries = 1 answers yes once and then no.
    bool question(const QString& text, DefaultButton preset) override {
        ScriptedDialogService::question(text, preset);
        return text != tt(TextId::NoUsbDiskRetry) || retries-- > 0;
    }
    int retries = 0;
};

TEST_F(JobStoreTest, ExportWithoutDiskAsksToRetryUntilTheDiskIsThereOrTheOperatorDeclines) {
    auto d = std::make_unique<RetryDialogs>();
    RetryDialogs* retry = d.get();
    setDialogService(std::move(d));
    JobStore s = store();
    int searches = 0;
    // The operator plugs the stick in after the second question.
    s.blockDevices = [&] { return ++searches > 2 ? kListing : QString("/dev/sda2: TYPE=\"ext4\"\n"); };
    retry->retries = 5;
    EXPECT_TRUE(s.exportData());
    EXPECT_EQ(retry->questions.count(tt(TextId::NoUsbDiskRetry)), 2);

    retry->questions.clear();
    retry->notes.clear();
    retry->retries = 1;
    s.blockDevices = [] { return QString("/dev/sda2: TYPE=\"ext4\"\n"); };
    // With one retry the operator declines on the second question. The export then gives up
    // without any note.
    EXPECT_FALSE(s.exportData());
    EXPECT_EQ(retry->questions, QStringList({tt(TextId::ConfirmExportData), tt(TextId::NoUsbDiskRetry),
                                             tt(TextId::NoUsbDiskRetry)}));
    EXPECT_TRUE(retry->notes.isEmpty());
}

TEST(UsbCandidates, TheBlockDeviceListingCases) {
    struct Case {
        const char* listing;
        QStringList candidates;
    } cases[] = {
        {"/dev/sda1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n", {"/dev/sdb1"}},
        {"/dev/sda2: UUID=\"x\" TYPE=\"ext4\"\n/dev/sda1: TYPE=\"vfat\"\n", {}},
        {"/dev/sdb1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n", {}},
        {"/dev/sda2: TYPE=\"ext4\"\n/dev/sdc1: TYPE=\"exfat\"\n/dev/sdb1: TYPE=\"ntfs\"\n/dev/sdd1: TYPE=\"swap\"\n",
         {"/dev/sdc1", "/dev/sdb1"}},
        {"", {}},
        {"garbage without colon TYPE=\"vfat\"\n", {}},
    };
    // The listings show that no sda partition is ever a candidate. A stick line before the sda2
    // line is not taken, swap is skipped, and exfat and ntfs are kept in listing order. An empty
    // or colon-less listing gives no candidates.
    for (const Case& c : cases) EXPECT_EQ(JobStore::usbCandidates(c.listing), c.candidates) << c.listing;
}

TEST_F(JobStoreTest, FindUsbDiskFreesTheMountPointMountsTheStickAndChecksTheMount) {
    JobStore s = store();
    const QString mount = s.places().mountPoint;
    // The mount point is already taken by sdz1, and a second entry sits on a path that only begins
    // with the mount point.
    writeFile(mountsFile, ("/dev/sdz1 " + mount + " vfat rw 0 0\n/dev/sdy1 " + mount + "2 vfat rw 0 0\n").toUtf8());
    EXPECT_EQ(s.findUsbDisk(), mount);
    // Only the exact mount point is unmounted, then /dev/sdb1 is mounted there. The result is the
    // mount point because the mounts file now shows it.
    EXPECT_EQ(actions->descriptions(), QStringList({"umount " + mount, "mount /dev/sdb1 " + mount}));

    actions->actions.clear();
    actions->mountWorks = false;
    // The failed mount leaves no line in the mounts file, so the check fails and the result is
    // empty even though the same two actions ran.
    EXPECT_EQ(s.findUsbDisk(), QString());
    EXPECT_EQ(actions->descriptions(), QStringList({"umount " + mount, "mount /dev/sdb1 " + mount}));

    actions->actions.clear();
    listing = "/dev/sdb1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n";
    EXPECT_EQ(s.findUsbDisk(), QString());
    // Without a candidate in the listing, findUsbDisk returns empty before running any action.
    EXPECT_TRUE(actions->actions.empty());
}

}  // namespace
