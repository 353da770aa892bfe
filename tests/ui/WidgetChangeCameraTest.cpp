// The camera-ordering dialog: a position chosen twice is refused, a new order is saved.

#include "ScreenFixture.h"

#include "cameras/CameraRegistry.h"
#include "ui/ComboBox.h"
#include "ui/WidgetChangeCamera.h"

#include <QPushButton>

using namespace mm;

namespace {

using OrderDialogTest = mmtest::ScreenTest;

TEST_F(OrderDialogTest, RepeatedPositionIsRefusedAndANewOrderSaved) {
    CameraRegistry registry;
    registry.driverMask = 0;
    // With driverMask 0 and an empty discovery, createCameras yields only the two simulated
    // cameras. record is replaced by a no-op.
    registry.discover({});
    ASSERT_EQ(registry.createCameras(false), 2) << "the two simulated cameras";
    registry.record = [](const QString&) {};
    SystemParamStore store;
    WidgetChangeCamera dialog(registry, store, {"SERIAL-AAAA-1", "SERIAL-BBBB-2"});
    dialog.show();
    ASSERT_NE(dialog.choice(1), nullptr);
    EXPECT_EQ(dialog.choice(0)->currentText(), tz("%1  号").arg(1));
    EXPECT_EQ(dialog.choice(1)->count(), 2);
    bool confirmed = false;
    QObject::connect(&dialog, &WidgetChangeCamera::confirmed, [&confirmed] { confirmed = true; });

    // Row 0 now takes position 2, which row 1 already holds, so confirming is refused with a note
    // naming 2.
    dialog.choice(0)->setCurrentIndex(1);
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(confirmed);
    ASSERT_EQ(dialogs->notes.size(), 1);
    EXPECT_EQ(dialogs->notes.first(), tz("%1号重复设置，请重新修改！").arg(2));
    EXPECT_TRUE(dialog.isVisible());

    // Row 1 moves to position 1, which gives a valid swap: cameraSerials then lists BBBB first and
    // AAAA second.
    dialog.choice(1)->setCurrentIndex(0);
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(cameraSerials().value(0), QStringLiteral("SERIAL-BBBB-2"));
    EXPECT_EQ(cameraSerials().value(1), QStringLiteral("SERIAL-AAAA-1"));
    // The confirm button stays clear of the rows.
    EXPECT_GT(dialog.confirmButton()->y(), dialog.choice(1)->geometry().bottom());
    // The global serial list is cleared so later tests start without it.
    cameraSerials().clear();
}

}  // namespace
