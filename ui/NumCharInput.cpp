/*
 * Builds the shared letter keyboard from absolutely placed keys and types into one target Edit at
 * a time. instance() creates it on first use without a parent, and openFor() sets the target and
 * moves the keyboard into the edit's window through NumberKeyPad::placeNextTo. The letter keys
 * keep their row and column as properties, so relabel() can switch their text between upper case,
 * lower case and signs whenever a switch key is pressed.
 */
#include "ui/NumCharInput.h"

#include "ui/ColorButton.h"
#include "ui/Edit.h"
#include "ui/NumberKeyPad.h"

#include <QPushButton>

namespace mm {

namespace {
// Key size, distance from one key to the next (key plus a 6-pixel gap) and frame margin, in
// pixels.
constexpr int kKey = 72;
constexpr int kStep = 78;
constexpr int kMargin = 5;
const char* const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
// The signs shown instead of the letters, key for key.
const char* const kSignRows[] = {"!@#$%^&*()", "-_=+[]{};", ":,.?/\\|"};
// The one keyboard; the destructor clears it, so existing() never returns a deleted keyboard.
NumCharInput* g_keyboard = nullptr;
}  // namespace

NumCharInput* NumCharInput::existing() { return g_keyboard; }

NumCharInput::~NumCharInput() {
    if (g_keyboard == this) g_keyboard = nullptr;
}

NumCharInput& NumCharInput::instance() {
    if (!g_keyboard) g_keyboard = new NumCharInput;
    return *g_keyboard;
}

NumCharInput::NumCharInput() {
    setObjectName(QStringLiteral("numCharInput"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#numCharInput{background-color:#505050;border:1px solid #BDBDBD;}"));
    auto key = [this](const QString& text, int row, int column, int width = kKey) {
        auto* b = new ColorButton(text);
        b->setParent(this);
        b->setFocusPolicy(Qt::NoFocus);
        // Rows 2 and 3 are shifted right by half and a quarter step to stagger them: the "A" key
        // at row 2, column 0 sits at x = 5 + 39 = 44.
        b->setGeometry(kMargin + column * kStep + (row == 2 ? kStep / 2 : row == 3 ? kStep / 4 : 0),
                       kMargin + row * kStep, width, kKey);
        return b;
    };
    for (int d = 0; d < 10; ++d) {
        // (d + 1) % 10 puts 1..9 first and 0 last on the top row.
        const QString digit = QString::number((d + 1) % 10);
        QPushButton* b = key(digit, 0, d);
        b->setObjectName(QStringLiteral("char") + digit);
        connect(b, &QPushButton::clicked, this, [this, digit] { setContent(digit); });
    }
    for (int r = 0; r < 3; ++r) {
        const int n = int(qstrlen(kRows[r]));
        for (int i = 0; i < n; ++i) {
            // Letter keys start blank; relabel() below gives them their text.
            QPushButton* b = key(QString(), r + 1, i);
            b->setProperty("row", r);
            b->setProperty("column", i);
            // Sends the key's text at the moment of the click, so it follows the current case or
            // sign set.
            connect(b, &QPushButton::clicked, this, [this, b] { setContent(b->text()); });
            m_letterKeys << b;
        }
    }
    QPushButton* back = key(QStringLiteral("退格"), 0, 10, kKey + kStep / 2);
    back->setObjectName(QStringLiteral("charBack"));
    connect(back, &QPushButton::clicked, this, &NumCharInput::eraseContent);
    QPushButton* cap = key(QStringLiteral("Aa"), 1, 10, kKey);
    cap->setObjectName(QStringLiteral("charCap"));
    connect(cap, &QPushButton::clicked, this, &NumCharInput::SlotCap);
    QPushButton* signs = key(QStringLiteral("#+="), 2, 9, kKey);
    signs->setObjectName(QStringLiteral("charSigns"));
    connect(signs, &QPushButton::clicked, this, &NumCharInput::SlotChgChar_Punc);
    QPushButton* space = key(QStringLiteral("␣"), 3, 7, kKey);
    space->setObjectName(QStringLiteral("charSpace"));
    connect(space, &QPushButton::clicked, this, [this] { setContent(QStringLiteral(" ")); });
    QPushButton* done = key(QStringLiteral("确定"), 3, 8, kKey + kStep);
    done->setObjectName(QStringLiteral("charDone"));
    connect(done, &QPushButton::clicked, this, &NumCharInput::HideUpdate);
    relabel();
    // 907 by 316 pixels: eleven steps plus the half step backspace adds, and three steps plus one
    // key height.
    setFixedSize(2 * kMargin + 11 * kStep + kStep / 2, 2 * kMargin + 3 * kStep + kKey);
    hide();
}

void NumCharInput::relabel() {
    for (QPushButton* b : m_letterKeys) {
        const int r = b->property("row").toInt();
        const int i = b->property("column").toInt();
        // kSignRows has the same row lengths as kRows, so each letter key finds its sign at the
        // same place.
        const QChar c = QLatin1Char((m_signs ? kSignRows : kRows)[r][i]);
        // Signs are shown as they are; letters are lower case only while neither switch is on, and
        // the object name follows the label.
        b->setText(m_signs || m_upper ? QString(c) : QString(c.toLower()));
        b->setObjectName(QStringLiteral("char") + b->text());
    }
}

void NumCharInput::openFor(Edit* edit) {
    m_target = edit;
    edit->setKeypadOpen(true);
    NumberKeyPad::placeNextTo(this, edit);
}

void NumCharInput::SlotCap() {
    m_upper = !m_upper;
    relabel();
}

void NumCharInput::SlotChgChar_Punc() {
    m_signs = !m_signs;
    relabel();
}

void NumCharInput::setContent(const QString& text) {
    // The target is a QPointer, so once the edit is deleted key presses do nothing.
    if (m_target) m_target->padText(text);
}

void NumCharInput::eraseContent() {
    if (m_target) m_target->backspace();
}

void NumCharInput::HideUpdate() {
    // While the target still has the focus, a press only takes the focus away and returns; the
    // keyboard hides, after setKeypadOpen(false) on the target, on a press made when the target no
    // longer has the focus or there is none.
    if (m_target && m_target->hasFocus()) {
        m_target->clearFocus();
        return;
    }
    if (m_target) m_target->setKeypadOpen(false);
    hide();
}

}  // namespace mm
