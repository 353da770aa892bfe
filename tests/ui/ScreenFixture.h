#pragma once
// The screens over a real cycle in a provisioned work folder: the IO link (never opened), the
// signal rules, the cycle and one station per camera fed with pictures, no camera. Dialogs are
// scripted; a finger presses, moves and releases at image coordinates of a camera view.

#include "core/CameraStation.h"
#include "core/CycleController.h"
#include "core/WorkFolder.h"
#include "io/ControlPort.h"
#include "io/SignalState.h"
#include "params/Databases.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "records/ImageRecordTable.h"
#include "service/DialogService.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"
#include "ui/CammerWidget.h"
#include "ui/MainScreen.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mmtest {

// Rows of the live operation log (RECORD.db).
inline int countRecords() {
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbRecord")));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM RECORD")) && q.next() ? q.value(0).toInt() : -1;
}

class ScreenTest : public WorkdirTest {
protected:
    void SetUp() override {
        mm::TextTable::fillTextTables();
        mm::TextTable::setLanguage(0);
        mm::WorkFolder::provision();
        ASSERT_TRUE(mm::Databases::openParamAndSerial());
        mm::SystemParamStore store;
        const int slotCount = store.load(mm::liveParams());
        mm::SystemParamStore::publishStartupCopies(mm::liveParams(), slotCount);
        auto scripted = std::make_unique<mm::ScriptedDialogService>();
        dialogs = scripted.get();
        mm::setDialogService(std::move(scripted));
        signalState = std::make_unique<mm::SignalState>(mm::IoSignalSettings::from(mm::liveParams()));
        port = std::make_unique<mm::ControlPort>(workdir.file("no-board"));  // never opened
        records = std::make_unique<mm::ImageRecordTable>();
        cycle = std::make_unique<mm::CycleController>(*port, *signalState, *records);
    }

    void TearDown() override {
        screen.reset();
        cycle.reset();
        stations.clear();
        records.reset();
        port.reset();
        signalState.reset();
        mm::Databases::closeAll();
        mm::setDialogService(std::make_unique<mm::UnattendedDialogService>());
        mm::liveParams().reset();
    }

    // n stations of width x height without a camera, handed to the cycle.
    // Cameras given take the place of the first stations' pictures (and give their size).
    void makeStations(int n, int width = 320, int height = 240, const std::vector<mm::CameraInterface*>& cameras = {}) {
        std::vector<mm::CameraStation*> list;
        std::vector<QSize> sizes;
        for (int c = 0; c < n; ++c) {
            for (int d = 1; d <= 8; ++d) QDir().mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(d));
            if (size_t(c) < cameras.size())
                stations.push_back(std::make_unique<mm::CameraStation>(c, cameras[size_t(c)]));
            else
                stations.push_back(std::make_unique<mm::CameraStation>(c, width, height));
            list.push_back(stations.back().get());
            sizes.emplace_back(stations.back()->width(), stations.back()->height());
        }
        records->allocate(sizes);
        cycle->setStations(list);
    }

    // The main screen of n cameras, shown at 1280 x 800.
    mm::MainScreen& makeScreen(int n, QSize size = QSize(1280, 800),
                               const std::vector<mm::CameraInterface*>& cameras = {}) {
        makeStations(n, 320, 240, cameras);
        mm::MainScreenSources sources;
        sources.cycle = cycle.get();
        for (auto& s : stations) sources.stations.push_back(s.get());
        sources.signalState = signalState.get();
        sources.port = port.get();
        screen = std::make_unique<mm::MainScreen>(sources);
        screen->resize(size);
        screen->show();
        QApplication::processEvents();
        return *screen;
    }

    mm::ScriptedDialogService* dialogs = nullptr;
    std::unique_ptr<mm::SignalState> signalState;
    std::unique_ptr<mm::ControlPort> port;
    std::unique_ptr<mm::ImageRecordTable> records;
    std::unique_ptr<mm::CycleController> cycle;
    std::vector<std::unique_ptr<mm::CameraStation>> stations;
    std::unique_ptr<mm::MainScreen> screen;
};

// A finger on a camera view, at image coordinates (the middle of the pixel).
class Finger {
public:
    explicit Finger(mm::CammerWidget& view) : m_view(view) {}
    QPoint at(int x, int y) const { return m_view.toView(QPointF(x + 0.5, y + 0.5)).toPoint(); }
    void press(int x, int y) { QTest::mousePress(&m_view, Qt::LeftButton, Qt::NoModifier, at(x, y)); }
    void move(int x, int y) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at(x, y)), m_view.mapToGlobal(at(x, y)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_view, &event);
    }
    void release(int x, int y) { QTest::mouseRelease(&m_view, Qt::LeftButton, Qt::NoModifier, at(x, y)); }
    void tap(int x, int y) {
        press(x, y);
        release(x, y);
    }
    // Press at the first point, move through the others, release at the last.
    void stroke(const std::vector<QPoint>& points) {
        press(points.front().x(), points.front().y());
        for (size_t k = 1; k < points.size(); ++k) move(points[k].x(), points[k].y());
        release(points.back().x(), points.back().y());
    }

private:
    mm::CammerWidget& m_view;
};

}  // namespace mmtest
