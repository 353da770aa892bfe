// The IO lamp panel: labels by machine type, lamps that follow the bits, repaints only on change.

#include "io/IoFixture.h"
#include "io/SignalState.h"
#include "params/SystemParams.h"
#include "ui/IOStatusWidget_2.h"

#include <QImage>
#include <gtest/gtest.h>

using mm::IOStatusWidget_2;

namespace {

using LampPanel = mmtest::IoTest;

}  // namespace

// Checks the IO lamp panel: lampName lookups by machine type, direction and index, lamps that
// follow a SignalState's input snapshot and its outputs, a change counter that moves only when a
// lamp changes, and the colours a lamp draws. The panel tests build the panel over a SignalState
// made from the live parameters.
TEST_F(LampPanel, LabelsFollowTheMachineType) {
    struct Case {
        int machineType;
        bool output;
        int index;
        const char* label;
    };
    // Slots without a name fall back to "I-" or "O-" plus index + 1, so input 5 gives "I-6" and
    // output 9 gives "O-10".
    const Case cases[] = {
        {0, false, 0, "开模终"}, {0, false, 2, "托退终"}, {1, false, 2, "左模"},   {2, false, 0, "移左止"},
        {2, false, 3, "移右止"}, {0, true, 0, "合模"},    {1, true, 1, "转模"},    {2, true, 0, "转模"},
        {0, true, 4, "保留"},    {0, false, 5, "I-6"},    {0, true, 9, "O-10"},    {7, false, 1, "安全门"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IOStatusWidget_2::lampName(c.machineType, c.output, c.index), QString::fromUtf8(c.label))
            << c.machineType << " " << c.output << " " << c.index;
    // Index 10 lies beyond the ten lamps checked below and gives empty text.
    EXPECT_TRUE(IOStatusWidget_2::lampName(0, false, 10).isEmpty());
}

TEST_F(LampPanel, LampsFollowBitsAndOnlyChangesRepaint) {
    // The machine type is set before the panel is built.
    mm::liveParams().machineType = 1;
    mm::SignalState port = signalsFromLive();
    IOStatusWidget_2 panel(&port);
    panel.refresh();
    EXPECT_EQ(panel.lampChanges(), 0) << "idle outputs at 0 and no inputs: the lamps start right";
    // All outputs idle at 0 and inputs 0: nothing lit.
    for (int k = 0; k < 10; ++k) {
        EXPECT_FALSE(panel.inputLamp(k)->on());
        EXPECT_FALSE(panel.outputLamp(k)->on());
    }
    // 0x205 has bits 0, 2 and 9 set. Those three input lamps plus output lamp 1 make exactly four
    // lamps that change.
    port.inputEdge(0, 0x205);  // takes the snapshot the lamps show
    port.setOutput(1, true);
    const int before = panel.lampChanges();
    panel.refresh();
    EXPECT_EQ(panel.lampChanges() - before, 4);
    EXPECT_TRUE(panel.inputLamp(0)->on());
    EXPECT_TRUE(panel.inputLamp(2)->on());
    EXPECT_TRUE(panel.inputLamp(9)->on());
    EXPECT_TRUE(panel.outputLamp(1)->on());
    panel.refresh();
    EXPECT_EQ(panel.lampChanges() - before, 4) << "no change, no repaint";
}

TEST_F(LampPanel, LampIsAGreenOrRedCircle) {
    const mm::SignalState port = signalsFromLive();
    IOStatusWidget_2 panel(&port);
    mm::IoLamp* lamp = panel.inputLamp(0);
    QImage off(60, 60, QImage::Format_ARGB32);
    off.fill(Qt::black);
    lamp->render(&off, QPoint(), QRegion(), QWidget::DrawChildren);
    // The point (30, 18) lies inside the drawn circle; a lamp that is off shows red there.
    EXPECT_EQ(QColor(off.pixel(30, 18)), QColor(Qt::red));
    lamp->setOn(true);
    QImage on(60, 60, QImage::Format_ARGB32);
    on.fill(Qt::black);
    lamp->render(&on, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(QColor(on.pixel(30, 18)), QColor(Qt::green));
    // The corner keeps the black fill, so the lamp paints only a circle.
    EXPECT_EQ(QColor(on.pixel(2, 2)), QColor(Qt::black)) << "outside the circle";
}
