// The main screen over a whole cycle driven by the machine: the IO board simulator plays a
// moulding machine in semi-automatic mode on a real pseudo-terminal (every cycle waits for the
// operator's cycle start), the monitor's IO link polls it, the cycle judges the stations'
// pictures against the regions and templates of the work folder, and the real screen objects
// show what happened. The screen is refreshed by a 100 ms timer as the program's refresh task
// does. Every step waits for its event with a generous bound; nothing here measures time.

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "inspection/TemplateLibrary.h"
#include "params/SystemParams.h"
#include "support/BoardSimProcess.h"
#include "support/CycleRig.h"
#include "support/TestWorkdir.h"
#include "ui/CameraReportForm.h"
#include "ui/CameraReportForm_Model.h"
#include "ui/CameraWgt_DataWidget.h"
#include "ui/CameraWgt_DataWidget_Title_Normal.h"
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"
#include "ui/CammerWidget.h"
#include "ui/DottomDockWidget.h"
#include "ui/FaultBar.h"
#include "ui/MainScreen.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace mm;
using mmtest::BoardSimProcess;
using mmtest::CycleRig;

namespace {

class ScreenOverMachine : public mmtest::WorkdirTest {
protected:
    void SetUp() override {
        rig = std::make_unique<CycleRig>();
        SystemParams& p = liveParams();
        p.debounceTime = 0;
        p.inputTimeout = 0;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 1;
        const QString link = workdir.file(QStringLiteral("ttyIO"));
        // The machine gives the monitor all the time it needs for a permission.
        sim = std::make_unique<BoardSimProcess>(
            link, QStringList{"--machine", "--semi-auto", "--open-ms", "50", "--eject-ms", "50", "--close-ms", "50",
                              "--permission-ms", "60000", "--fresh-permissions"});
        ASSERT_TRUE(sim->started());
        rig->build(2, link);

        MainScreenSources sources;
        sources.cycle = rig->cycle.get();
        for (auto& s : rig->stations) sources.stations.push_back(s.get());
        sources.signalState = rig->signalState.get();
        sources.port = rig->port.get();
        screen = std::make_unique<MainScreen>(sources);
        screen->resize(1280, 800);
        screen->show();
        QObject::connect(&refreshTask, &QTimer::timeout, screen.get(), &MainScreen::refresh);
        refreshTask.start(100);

        rig->startIo();
        ASSERT_TRUE(sim->waitFor([&] { return sim->boardWord() >= 0; })) << "the link never came up";
    }
    void TearDown() override {
        refreshTask.stop();
        screen.reset();
        rig.reset();
        sim.reset();
    }

    CameraWgt_DataWidget_Title_Normal* title(int camera) const { return screen->panel(camera)->normalTitle(); }
    QVector<CameraReportRow> rows(int camera) const { return screen->panel(camera)->report()->model()->rows(); }
    // The report text as the screen shows it (the counters of the camera).
    bool countsShown(int camera, unsigned ng, unsigned total) const {
        QTextDocument shown;
        shown.setHtml(title(camera)->reportLabel()->text());
        return shown.toPlainText().simplified() == QStringLiteral("帧率 0 NG数 %1 总数 %2").arg(ng).arg(total);
    }
    bool waitShown(const std::function<bool()>& condition) { return sim->waitFor(condition, 30000); }

    std::unique_ptr<CycleRig> rig;
    std::unique_ptr<BoardSimProcess> sim;
    std::unique_ptr<MainScreen> screen;
    QTimer refreshTask;
};

TEST_F(ScreenOverMachine, AnOkCycleThenAnNgCycleShowVerdictRowsRunStatusAndCounters) {
    // ---- cycle 1: both cameras see good parts and an empty mold -------------------------------
    sim->command("start");
    ASSERT_TRUE(sim->waitFor([&] { return sim->eventsNamed("cycle").size() == 1; }, 30000)) << "cycle 1 never ended";
    EXPECT_EQ(rig->detections, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
    EXPECT_EQ(rig->cycle->cycleTime(), -1) << "one cycle start measures no cycle time";
    // The picture records of both detections are filed and counted, and the titles show it.
    ASSERT_TRUE(waitShown([&] { return countsShown(0, 0, 2) && countsShown(1, 0, 2); }))
        << title(0)->reportLabel()->text().toStdString();
    ASSERT_TRUE(waitShown([&] { return title(0)->resultLabel()->text() == QStringLiteral("OK"); }));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(title(c)->resultLabel()->text(), QStringLiteral("OK")) << c;
        EXPECT_TRUE(title(c)->resultLabel()->property("isok").toBool()) << c;
        const QVector<CameraReportRow> r = rows(c);
        ASSERT_EQ(r.size(), 1) << c;
        EXPECT_EQ(r[0].number, 1u);
        EXPECT_EQ(r[0].tool, QStringLiteral("缺陷检测"));
        EXPECT_EQ(r[0].upper, 100);
        EXPECT_TRUE(r[0].ok);
        EXPECT_TRUE(screen->panel(c)->report()->isVisible()) << c;
    }
    EXPECT_LT(screen->screenMode(), 2);
    EXPECT_TRUE(screen->bottomBar()->isVisible());
    EXPECT_EQ(screen->bottomBar()->startStopButton()->text(), QStringLiteral("停止检测"));
    // Once the result has been shown the panels wait for the next cycle, in green.
    ASSERT_TRUE(waitShown([&] {
        return title(1)->runStatusLabel()->text().contains(QStringLiteral("2号相机")) &&
               title(1)->runStatusLabel()->text().contains(QStringLiteral("等待中"));
    })) << title(1)->runStatusLabel()->text().toStdString();
    EXPECT_TRUE(title(1)->runStatusLabel()->text().contains(QStringLiteral("#00FF00")));

    // ---- cycle 2: camera 2 finds a part that is not complete --------------------------------
    rig->setPicture(1, true);
    sim->command("start");
    ASSERT_TRUE(waitShown([&] { return rig->cycle->alarmState() == CycleController::Alarm; })) << "no alarm";
    EXPECT_GE(rig->cycle->cycleTime(), 0) << "the second cycle start measures the first cycle";
    EXPECT_LT(rig->cycle->cycleTime(), 36000) << "tenths of a second since the first start, not since 1970";
    EXPECT_EQ(rig->detections.back(), std::make_pair(0, false));
    // The permission for the ejector stays withheld on the board.
    EXPECT_TRUE(sim->waitFor([&] {
        return sim->boardWord() >= 0 && CycleRig::active(std::uint32_t(sim->boardWord()), CycleController::Ejector);
    }));
    // The verdicts as judged: camera 1 OK, camera 2 NG, and the table rows with them.
    EXPECT_EQ(title(0)->resultLabel()->text(), QStringLiteral("OK"));
    EXPECT_EQ(title(1)->resultLabel()->text(), QStringLiteral("NG"));
    EXPECT_FALSE(title(1)->resultLabel()->property("isok").toBool());
    ASSERT_EQ(rows(1).size(), 1);
    EXPECT_FALSE(rows(1)[0].ok);
    EXPECT_GT(rows(1)[0].value, rows(1)[0].upper);
    ASSERT_EQ(rows(0).size(), 1);
    EXPECT_TRUE(rows(0)[0].ok);
    // NG review: the area-editing titles show the stopped run in red, the bottom bar is gone.
    EXPECT_EQ(screen->screenMode(), CycleController::Alarm);
    EXPECT_FALSE(screen->bottomBar()->isVisible());
    QLabel* status = screen->panel(1)->setRoiTitle()->runStatusLabel();
    ASSERT_TRUE(waitShown([&] { return status->text().contains(QStringLiteral("停止中")); }))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("#FF0000")));
    EXPECT_TRUE(status->text().contains(QStringLiteral("成品")));
    EXPECT_TRUE(screen->view(1)->alarmBlinking());
    EXPECT_FALSE(screen->view(0)->alarmBlinking());

    // The operator takes the part out and opens and closes the safety door: the re-check finds
    // the mold right, the machine finishes cycle 2 and the main screen returns with the counters
    // of both cycles: camera 2's NG picture and its re-check picture are filed as NG together.
    rig->setPicture(1, false);
    sim->command("input 2 on");
    ASSERT_TRUE(sim->waitFor([&] { return (rig->port->boardInputs() & 2u) != 0; }));
    sim->command("input 2 off");
    ASSERT_TRUE(sim->waitFor([&] { return sim->eventsNamed("cycle").size() == 2; }, 30000)) << "cycle 2 never ended";
    ASSERT_TRUE(waitShown([&] { return screen->screenMode() < 2; }));
    EXPECT_TRUE(screen->bottomBar()->isVisible());
    ASSERT_TRUE(waitShown([&] { return countsShown(0, 0, 4) && countsShown(1, 2, 5); }))
        << title(0)->reportLabel()->text().toStdString() << "\n"
        << title(1)->reportLabel()->text().toStdString();
    ASSERT_TRUE(waitShown([&] { return title(1)->resultLabel()->text() == QStringLiteral("OK"); }));
    EXPECT_TRUE(rows(1)[0].ok);
}

int countOf(const QStringList& list, const QString& text) { return int(list.count(text)); }

TEST_F(ScreenOverMachine, AnIoBoardThatStopsAnsweringIsSaidUntilItAnswersAgain) {
    FaultBar* bar = screen->faultBar();
    const QString link = workdir.file(QStringLiteral("ttyIO"));
    ASSERT_TRUE(waitShown([&] { return !bar->isVisible(); }));
    // The board is unplugged.
    sim.reset();
    ASSERT_TRUE(CycleRig::waitUntil([&] { return bar->isVisible(); }, 30000)) << "never said";
    EXPECT_EQ(bar->text(), QStringLiteral("IO初始化失败！"));
    // ... and plugged in again.
    sim = std::make_unique<BoardSimProcess>(link, QStringList{"--machine", "--semi-auto"});
    ASSERT_TRUE(sim->started());
    ASSERT_TRUE(waitShown([&] { return !bar->isVisible(); })) << "still said after the board came back";
    const QStringList records = mmtest::recordSentences();
    EXPECT_EQ(countOf(records, QStringLiteral("IO板无应答")), 1);
    EXPECT_EQ(countOf(records, QStringLiteral("IO板恢复应答")), 1);
    ASSERT_GE(records.indexOf(QStringLiteral("IO板恢复应答")), records.indexOf(QStringLiteral("IO板无应答")));
}

TEST_F(ScreenOverMachine, PicturesThatCannotBeWrittenAreSaidOncePerEpisode) {
    FaultBar* bar = screen->faultBar();
    const QString notWritten = QStringLiteral("图片记录无法写入磁盘，请检查磁盘空间！");
    // Camera 1's OK pictures of the product detection have nowhere to go.
    const QString okFolder = QStringLiteral("alarmimage/camera1/detect1/OK");
    ASSERT_TRUE(QDir(okFolder).removeRecursively());
    {
        QFile blocker(okFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    for (int cycle = 1; cycle <= 2; ++cycle) {
        sim->command("start");
        ASSERT_TRUE(sim->waitFor([&] { return int(sim->eventsNamed("cycle").size()) == cycle; }, 30000));
        ASSERT_TRUE(waitShown([&] { return bar->isVisible(); })) << "cycle " << cycle;
        EXPECT_EQ(bar->text(), notWritten);
    }
    ASSERT_TRUE(QFile::remove(okFolder));
    ASSERT_TRUE(QDir().mkpath(okFolder));
    sim->command("start");
    ASSERT_TRUE(sim->waitFor([&] { return sim->eventsNamed("cycle").size() == 3; }, 30000));
    ASSERT_TRUE(waitShown([&] { return !bar->isVisible(); }));
    const QStringList records = mmtest::recordSentences();
    EXPECT_EQ(countOf(records, notWritten), 1) << "one record for the episode, not one per picture";
    EXPECT_EQ(countOf(records, QStringLiteral("图片记录恢复写入磁盘")), 1);
}

TEST_F(ScreenOverMachine, AnUnusableTemplateIsNamedInTheAlarmAndOnTheScreen) {
    FaultBar* bar = screen->faultBar();
    // Camera 1's product template was replaced by a picture of half the size.
    QImage half(mmtest::kRigWidth / 2, mmtest::kRigHeight / 2, QImage::Format_Grayscale8);
    half.fill(40);
    ASSERT_TRUE(half.save(QStringLiteral("cammer11/template0.bmp")));
    CameraStation& station = *rig->stations[0];
    station.templates().loadTemplates();
    station.prepareAll();
    sim->command("start");
    ASSERT_TRUE(waitShown([&] { return rig->cycle->alarmState() == CycleController::Alarm; })) << "no alarm";
    const QString why = QStringLiteral("1号相机 成品 模板0无法使用：尺寸%1×%2与相机%3×%4不符")
                            .arg(mmtest::kRigWidth / 2)
                            .arg(mmtest::kRigHeight / 2)
                            .arg(mmtest::kRigWidth)
                            .arg(mmtest::kRigHeight);
    EXPECT_TRUE(mmtest::recordSentences().contains(QStringLiteral("1号相机 报警：") + why))
        << mmtest::recordSentences().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitShown([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->text(), why);
    // The operator adds the present picture as the template; the door re-checks.
    ASSERT_TRUE(station.SaveReTrainImage(0));
    station.prepareAll();
    sim->command("input 2 on");
    ASSERT_TRUE(sim->waitFor([&] { return (rig->port->boardInputs() & 2u) != 0; }));
    sim->command("input 2 off");
    ASSERT_TRUE(waitShown([&] { return !bar->isVisible(); })) << bar->text().toStdString();
}

}  // namespace
