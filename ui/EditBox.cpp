/*
 * Builds one settings row: a label, the -5 and -1 buttons, a numeric Edit, the +1 and +5 buttons,
 * and a unit. Every way of changing the value ends in CheckRange, which clamps m_value, rewrites
 * the field's text and emits valueChanged. Those ways are the step buttons, setValue, setText,
 * digits sent by the Edit, and editingFinished. Because the Edit sends its digits to this owner,
 * keyBoardValue builds the number itself. It uses the number pad's freshEntry flag to decide
 * whether the first digit starts a new number or extends the current one.
 */
#include "ui/EditBox.h"

#include "ui/ColorButton.h"
#include "ui/Edit.h"
#include "ui/NumberKeyPad.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mm {

EditBox::EditBox(const QString& label, int minimum, int maximum, const QString& unit, QWidget* parent)
    : QWidget(parent), m_min(minimum), m_max(maximum) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_label = new QLabel(label, this);
    m_label->setMinimumWidth(150);
    m_edit = new Edit(Edit::Numeric, this);
    m_edit->setObjectName(QStringLiteral("value"));
    // Digits and backspace arrive in keyBoardValue as sig_keyPress instead of changing the text
    // directly.
    m_edit->setDigitsToOwner(true);
    m_edit->setFixedSize(120, 40);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setStyleSheet(QStringLiteral("font-size:22px;color:white;background-color:#616161;"));
    m_unit = new QLabel(unit, this);
    // Creates one step button wired to its slot; the layout takes ownership of it when the button
    // is added to the row.
    auto step = [this](const char* text, const char* name, void (EditBox::*slot)()) {
        auto* b = new ColorButton(QString::fromLatin1(text));
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(56, 40);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    row->addWidget(m_label);
    row->addWidget(step("-5", "subFive", &EditBox::SubFive));
    row->addWidget(step("-1", "subOne", &EditBox::SubOne));
    row->addWidget(m_edit);
    row->addWidget(step("+1", "addOne", &EditBox::AddOne));
    row->addWidget(step("+5", "addFive", &EditBox::AddFive));
    row->addWidget(m_unit);
    row->addStretch();
    connect(m_edit, &Edit::sig_keyPress, this, &EditBox::keyBoardValue);
    // Finishing an edit rewrites the text from m_value, so whatever else was left in the field is
    // replaced.
    connect(m_edit, &QLineEdit::editingFinished, this, &EditBox::CheckRange);
    // The value starts at the minimum; CheckRange then clamps it and shows it.
    m_value = minimum;
    CheckRange();
}

void EditBox::setRange(int minimum, int maximum) {
    m_min = minimum;
    m_max = maximum;
    CheckRange();
}

void EditBox::setDisplay(DisplayKind kind, int divisor) {
    m_kind = kind;
    // A divisor of zero or below becomes 1, which keeps the Divided display from dividing by zero.
    m_divisor = divisor > 0 ? divisor : 1;
    CheckRange();
}

void EditBox::setLabel(const QString& label) { m_label->setText(label); }
QString EditBox::label() const { return m_label->text(); }
QString EditBox::shownText() const { return m_edit->text(); }

// Step slots do not clamp by themselves; setValue passes the new value through CheckRange.
void EditBox::AddOne() { setValue(m_value + 1); }
void EditBox::SubOne() { setValue(m_value - 1); }
void EditBox::AddFive() { setValue(m_value + 5); }
void EditBox::SubFive() { setValue(m_value - 5); }

void EditBox::setValue(int value) {
    m_value = value;
    CheckRange();
}

void EditBox::keyBoardValue(int key) {
    NumberKeyPad* pad = NumberKeyPad::existing();
    // An entry counts as fresh only while the pad is targeting this field and its freshEntry flag
    // is set; the first digit then replaces the old value.
    const bool fresh = pad && pad->target() == m_edit && pad->freshEntry;
    const qint64 start = fresh ? 0 : m_value;
    // Worked in 64 bits so multiplying by 10 cannot overflow before the clamp. For value 42: digit
    // 7 gives 427, or just 7 when the entry is fresh; backspace gives 4.
    const qint64 next = key < 0 ? qint64(m_value) / 10 : start * 10 + key;
    // A long run of digits stays inside the range instead of wrapping.
    m_value = int(std::clamp<qint64>(next, INT32_MIN, INT32_MAX));
    CheckRange();
    // After the first digit, later digits are appended to the number.
    if (pad && pad->target() == m_edit) pad->freshEntry = false;
}

void EditBox::CheckRange() {
    // For range 5..100, a value of 0 stays 0 only when zero is allowed and otherwise becomes 5; a
    // value of 130 becomes 100.
    if (m_value < m_min && !(m_value == 0 && m_allowZero)) m_value = m_min;
    if (m_value > m_max) m_value = m_max;
    // The Divided kind shows up to six significant digits, for example 25 with divisor 10 is shown
    // as "2.5".
    m_edit->setText(m_kind == Divided ? QString::number(double(m_value) / m_divisor, 'g', 6)
                                      : QString::number(m_value));
    // The signal is emitted on every check, even when the value did not change.
    emit valueChanged(m_value);
}

void EditBox::setText(const QString& text) {
    bool ok = false;
    // Text that does not parse as an integer is ignored, and the value is kept.
    const int v = text.toInt(&ok);
    if (ok) setValue(v);
}

// Only the text changes; m_value stays as it is, and the next CheckRange overwrites what is shown.
void EditBox::setSampleShow(const QString& text) { m_edit->setText(text); }

}  // namespace mm
