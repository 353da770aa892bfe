// The on-screen input: number fields typed through the number pad, the pad's placement next to
// its field, and the login box with its lock-out, all driven by taps as a finger would.

#include "core/Session.h"
#include "params/SystemParams.h"
#include "service/DialogService.h"
#include "support/TestWorkdir.h"
#include "text/TextTable.h"
#include "TouchInput.h"
#include "ui/EditBox.h"
#include "ui/WidgetDialogService.h"
#include "ui/inputbox.h"
#include "ui/tipbox.h"

#include <QDialog>
#include <QVBoxLayout>

using namespace mm;
using mmtest::tap;
using mmtest::tapKeys;

namespace {

// Drives the number pad, its placement, the login box and the question and note boxes with
// simulated taps and checks what they end up showing. keypadPosition is checked as a plain
// function of field rectangle, parent size, pad size and screen height. NumberFieldTest lays out
// one EditBox at the top of a window and a second one pushed to the bottom, then opens the pad by
// tapping a field and closes it with the "d" key. LoginBoxTest hands its Session a clock the test
// moves and a sink that collects records, and answers each login box through a callback registered
// before the box opens. LoginBoxTest and the last test put the unattended dialog service back when
// they finish.
TEST(KeypadPlacement, BelowTheFieldWhenItFitsElseAbove) {
    const QSize pad(428, 232);
    const struct {
        QRect edit;
        QSize parent;
        int screenHeight;
        QPoint expected;
    } cases[] = {
        {{100, 100, 120, 50}, {1800, 950}, 1080, {100, 155}},    // room below
        {{100, 850, 120, 50}, {1800, 950}, 2000, {100, 613}},    // at the parent's bottom: above the field
        {{100, 850, 120, 50}, {1800, 950}, 1080, {100, 628}},    // near the screen's bottom: raised
        {{1700, 100, 120, 50}, {1800, 950}, 1080, {1372, 155}},  // at the right edge: inside
        {{150, 120, 450, 60}, {750, 550}, 675, {150, 185}},      // the login box
        {{100, 600, 120, 50}, {1800, 950}, 800, {100, 378}},     // below would pass the screen
    };
    // Worked cases: in the first, the field ends at y 150 and the pad sits 5 pixels lower at 155.
    // In the second, a pad at 905 would end at 1137, past the parent's 950, so it goes above at
    // 850 − 5 − 232 = 613. In the fourth, x is pulled in to 1800 − 428 = 1372 so that the pad
    // stays inside the parent.
    for (const auto& c : cases)
        EXPECT_EQ(keypadPosition(c.edit, c.parent, pad, c.screenHeight), c.expected)
            << c.edit.y() << " " << c.screenHeight;
}

class NumberFieldTest : public ::testing::Test {
protected:
    // The text tables are filled before any widget is built, and the window is made active so that
    // the simulated taps and keys reach it.
    void SetUp() override {
        TextTable::fillTextTables();
        window.resize(800, 600);
        auto* column = new QVBoxLayout(&window);
        box = new EditBox(QStringLiteral("屏幕熄屏"), 30, 9999, QStringLiteral("秒"));
        column->addWidget(box);
        // The stretch pushes the second field to the window's bottom edge, where a pad placed
        // below it would not fit.
        column->addStretch();
        bottom = new EditBox(QStringLiteral("bottom"), 0, 100);
        column->addWidget(bottom);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Opens the pad on the field and types the keys.
    void type(EditBox* b, const char* keys) {
        tap(b->valueField());
        tapKeys(keys);
    }
    QWidget window;
    EditBox* box = nullptr;
    EditBox* bottom = nullptr;
};

TEST_F(NumberFieldTest, DigitsTypedOnThePadAreCheckedAfterEveryKey) {
    const struct {
        int minimum, maximum;
        bool allowZero;
        int start;
        const char* keys;
        int value;
        const char* shown;
    } cases[] = {
        {30, 9999, true, 500, "0", 0, "0"},        // 0 may stay
        {30, 9999, true, 500, "5", 30, "30"},      // a partial entry below the minimum is raised
        {30, 9999, true, 500, "50", 300, "300"},   // ... and the next digit goes on from there
        {30, 9999, false, 500, "0", 30, "30"},     // without allowZero 0 is raised too
        {0, 10000, false, 77, "120", 120, "120"},  // the first key replaces the value
        {0, 10000, false, 77, "120b", 12, "12"},   // backspace divides by ten
        {0, 10000, false, 77, "99999", 10000, "10000"},
        {0, 10000, false, 77, "bb", 0, "0"},
    };
    // One box serves every case: range, zero rule and start value are set afresh each time.
    // Tapping "d" afterwards closes the pad, so the next case's tap opens it again.
    for (const auto& c : cases) {
        box->setRange(c.minimum, c.maximum);
        box->setAllowZero(c.allowZero);
        box->setValue(c.start);
        // With minimum 30, the key "5" gives 30 because a partial 5 lies below the minimum; the
        // next key "0" then appends to that 30 and gives 300. For "99999", the fifth key passes
        // 9999 and the value is held at the maximum of 10000.
        type(box, c.keys);
        EXPECT_EQ(box->value(), c.value) << c.keys;
        EXPECT_EQ(box->shownText(), QString::fromLatin1(c.shown)) << c.keys;
        tapKeys("d");
        EXPECT_FALSE(NumberKeyPad::existing()->isVisible()) << "确定 closes the pad";
    }
}

TEST_F(NumberFieldTest, TenthsShowDividedAndStepButtonsStayInRange) {
    box->setRange(0, 10000);
    // In Divided mode with divisor 10 the stored value stays whole and only the text is divided,
    // so 25 shows as "2.5".
    box->setDisplay(EditBox::Divided, 10);
    type(box, "25");
    EXPECT_EQ(box->value(), 25);
    EXPECT_EQ(box->shownText(), QStringLiteral("2.5"));
    tapKeys("d");
    const struct {
        const char* button;
        int start, value;
    } steps[] = {{"addFive", 9998, 10000}, {"subFive", 3, 0}, {"addOne", 0, 1}, {"subOne", 0, 0}};
    // Each button starts at the edge of the range: 9998 plus five stops at 10000, 3 minus five
    // stops at 0, and 0 minus one stays at 0.
    for (const auto& s : steps) {
        box->setValue(s.start);
        tap(box->findChild<QPushButton*>(QString::fromLatin1(s.button)));
        EXPECT_EQ(box->value(), s.value) << s.button;
    }
    // The last step leaves 0, which shows as a bare "0" and not as "0.0".
    EXPECT_EQ(box->shownText(), QStringLiteral("0"));
}

TEST_F(NumberFieldTest, HardwareKeysTypeLikeThePad) {
    box->setRange(0, 10000);
    tap(box->valueField());
    // The field is tapped first so that it has focus; the real key events then go to the same
    // number logic as the pad.
    QTest::keyClicks(box->valueField(), QStringLiteral("305"));
    EXPECT_EQ(box->value(), 305);
    QTest::keyClick(box->valueField(), Qt::Key_Backspace);
    EXPECT_EQ(box->value(), 30);
    QTest::keyClick(box->valueField(), Qt::Key_A);
    EXPECT_EQ(box->value(), 30) << "letters do not change a number";
}

TEST_F(NumberFieldTest, PadForAFieldAtTheBottomOpensAboveIt) {
    tap(bottom->valueField());
    NumberKeyPad* pad = NumberKeyPad::existing();
    ASSERT_TRUE(pad && pad->isVisible());
    // The field's rectangle is mapped into window coordinates, the coordinates in which the pad's
    // geometry is compared.
    const QRect field(bottom->valueField()->mapTo(&window, QPoint(0, 0)), bottom->valueField()->size());
    EXPECT_LE(pad->geometry().bottom(), field.top()) << "the pad covers no part of its field";
    EXPECT_LT(pad->geometry().top(), field.top());
    EXPECT_GE(pad->geometry().top(), 0);
    tapKeys("d");
}

// The login box over the session, with a clock the test moves.
class LoginBoxTest : public mmtest::WorkdirTest {
protected:
    // Language 0 and the password "4711" are set, and the widget dialog service is installed so
    // that a real inputbox opens. The session's clock returns the member now, which the tests move
    // forward.
    void SetUp() override {
        TextTable::fillTextTables();
        TextTable::setLanguage(0);
        liveParams().reset();
        liveParams().setPlainPassword(QStringLiteral("4711"));
        setDialogService(std::make_unique<WidgetDialogService>());
        session.record = [this](const QString& text) { records << text; };
        session.setClock([this] { return now; });
    }
    // Parameters and the dialog service are reset so that later tests see neither the password nor
    // boxes that wait for taps.
    void TearDown() override {
        setDialogService(std::make_unique<UnattendedDialogService>());
        liveParams().reset();
    }
    // Opens the login box, types each entry through the pad and presses OK, then cancels if
    // the box is still open; what the field's placeholder said after each entry.
    bool login(const QStringList& entries, QStringList* placeholders = nullptr) {
        // The callback is registered before loginBox opens the box. A box that has closed after OK
        // means the entry was accepted, so the loop stops there and cancel is never pressed.
        mmtest::whenShown<inputbox>([=](inputbox* box) {
            for (const QString& e : entries) {
                tap(box->passwordField());
                tapKeys(e.toLatin1().constData());
                tap(box->okButton());
                if (!box->isVisible()) return;
                if (placeholders) *placeholders << box->passwordField()->placeholderText();
                EXPECT_TRUE(box->passwordField()->text().isEmpty()) << "a refused entry is cleared";
            }
            tap(box->cancelButton());
        });
        return session.loginBox();
    }
    QDateTime now{QDate(2026, 3, 7), QTime(14, 25)};
    Session session;
    QStringList records;
};

TEST_F(LoginBoxTest, WrongEntryKeepsTheBoxOpenUntilTheRightOne) {
    QStringList placeholders;
    // "1234" is refused and leaves one placeholder; "4711" closes the box, so it adds none.
    EXPECT_TRUE(login({"1234", "4711"}, &placeholders));
    EXPECT_EQ(session.userLevel(), 1);
    EXPECT_EQ(placeholders, QStringList{QStringLiteral("密码错误，请重新输入！")});

    EXPECT_FALSE(login({"9"}));
    EXPECT_EQ(session.userLevel(), 0) << "a wrong entry logs out; cancel keeps that";
}

TEST_F(LoginBoxTest, AdvancedCodeWithProtectionOnCarriesTheHour) {
    // Turning password protection on makes the short code fail, while the long code logs in at
    // level 2 only within the same hour of the clock.
    liveParams().passwordEnabled = 1;
    EXPECT_FALSE(login({"8461"}));
    EXPECT_TRUE(login({"8461030714"}));
    EXPECT_EQ(session.userLevel(), 2);
    now = now.addSecs(3600);
    EXPECT_FALSE(login({"8461030714"})) << "the code of the hour before";
}

TEST_F(LoginBoxTest, FiveWrongEntriesLockTheBoxWithDoublingWaits) {
    QStringList placeholders;
    // The fifth wrong entry in a row locks the box for 2 seconds. The placeholder says so and one
    // record is written.
    EXPECT_FALSE(login({"1", "2", "3", "4", "5"}, &placeholders));
    ASSERT_EQ(placeholders.size(), 5);
    EXPECT_EQ(placeholders[4], QStringLiteral("密码错误次数过多，请2秒后再试！"));
    ASSERT_EQ(records.size(), 1) << "each lock-out is recorded";
    EXPECT_EQ(records[0], QStringLiteral("登录密码连续错误5次，锁定2秒"));

    // While locked even the right password is refused unchecked.
    placeholders.clear();
    EXPECT_FALSE(login({"4711"}, &placeholders));
    EXPECT_EQ(session.userLevel(), 0);
    EXPECT_EQ(placeholders, QStringList{QStringLiteral("密码错误次数过多，请2秒后再试！")});

    // Each round moves the clock 61 seconds, past the longest wait of 60, so the lock has run out.
    // A single wrong entry then locks again at once with double the previous wait, 2 becoming 4,
    // 8, 16 and 32, and the wait is held at 60 after that.
    const int expectedWaits[] = {4, 8, 16, 32, 60, 60};
    for (int wait : expectedWaits) {
        now = now.addSecs(61);
        placeholders.clear();
        EXPECT_FALSE(login({"6"}, &placeholders));
        EXPECT_EQ(placeholders, QStringList{QStringLiteral("密码错误次数过多，请%1秒后再试！").arg(wait)});
    }
    // One record for the first lock plus six for the relocks gives seven.
    EXPECT_EQ(records.size(), 7);
    now = now.addSecs(61);
    // A successful login sets the count of wrong entries back to zero, so one later mistake does
    // not lock the box.
    EXPECT_TRUE(login({"4711"}));
    EXPECT_EQ(session.wrongEntriesInRow(), 0);
    EXPECT_FALSE(login({"1"}));
    EXPECT_EQ(records.size(), 7) << "the count starts again after a login";
}

TEST(TouchBoxes, QuestionsAndNotesAnswerByTapAndShowTextAsText) {
    setDialogService(std::make_unique<WidgetDialogService>());
    // Markup and quotes must reach the box unchanged, because the box shows text as plain text.
    const QString markup = QStringLiteral("<b>%1</b> \"x\"");
    mmtest::whenShown<tipbox>([&](tipbox* box) {
        EXPECT_EQ(box->text(), markup);
        tap(box->okButton());
    });
    EXPECT_TRUE(dialogs().question(markup));
    mmtest::whenShown<tipbox>([](tipbox* box) { tap(box->cancelButton()); });
    EXPECT_FALSE(dialogs().question(QStringLiteral("?")));
    mmtest::whenShown<tipbox>([](tipbox* box) {
        EXPECT_EQ(box->cancelButton(), nullptr);
        tap(box->okButton());
    });
    dialogs().note(QStringLiteral("note"));
    // The unattended service is restored so that later tests do not wait on a box nobody taps.
    setDialogService(std::make_unique<UnattendedDialogService>());
}

}  // namespace
