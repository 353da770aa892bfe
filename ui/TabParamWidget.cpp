/*
 * Builds settings tabs from add* calls. Each call places one control on the grid; field controls
 * also record a Bound entry that pairs the control with a load closure (field to control) and a
 * store closure (control to field). Both closures reach editParams() through a FieldRef.
 * loadFromParams and storeToParams replay these entries in insertion order, and storeNow replays
 * only one control's entries. The raw label becomes the object name that the lookup accessors pass
 * to findChild, and the tz translation of the same label becomes the visible text.
 */
#include "ui/TabParamWidget.h"

#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/ComboBox.h"
#include "ui/EditBox.h"
#include "ui/SettingsHooks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace mm {

TabParamWidget::TabParamWidget(SettingsHooks& hooks, QWidget* parent) : QWidget(parent), m_hooks(hooks) {
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(20, 20, 20, 20);
    m_grid->setHorizontalSpacing(30);
    m_grid->setVerticalSpacing(10);
}

void TabParamWidget::loadFromParams() {
    for (const Bound& b : m_bound) b.load();
}

void TabParamWidget::storeToParams() {
    for (const Bound& b : m_bound) b.store();
}

void TabParamWidget::storeNow(QObject* control) {
    // Matched by pointer, so a control that was never bound, such as a button, stores nothing.
    for (const Bound& b : m_bound)
        if (b.control == control) b.store();
}

EditBox* TabParamWidget::addNumber(int row, int column, const char* label, FieldRef field, int minimum, int maximum,
                                   const char* unit, bool tenths) {
    auto* box = new EditBox(tz(label), minimum, maximum, unit ? tz(unit) : QString(), this);
    box->setObjectName(QString::fromUtf8(label));
    if (tenths) box->setDisplay(EditBox::Divided, 10);
    m_grid->addWidget(box, row, column);
    // editParams() is called inside each closure rather than captured, so every load and store
    // acts on the current record.
    m_bound.push_back({box, [box, field] { box->setValue(field(editParams())); },
                       [box, field] { field(editParams()) = box->value(); }});
    return box;
}

QCheckBox* TabParamWidget::addCheck(int row, int column, const char* label, FieldRef field, bool inverted) {
    auto* check = new QCheckBox(tz(label), this);
    check->setObjectName(QString::fromUtf8(label));
    check->setFocusPolicy(Qt::NoFocus);
    m_grid->addWidget(check, row, column);
    m_bound.push_back({check,
                       [check, field, inverted] {
                           const int32_t v = field(editParams());
                           // Inverted, only exactly 0 shows ticked; otherwise any nonzero value
                           // shows ticked.
                           check->setChecked(inverted ? v == 0 : v != 0);
                       },
                       [check, field, inverted] {
                           // Storing normalises the value: a stored 5 loads as ticked and is
                           // written back as 1.
                           field(editParams()) = inverted ? (check->isChecked() ? 0 : -1) : (check->isChecked() ? 1 : 0);
                       }});
    return check;
}

ComboBox* TabParamWidget::addChoice(int row, int column, const char* label, FieldRef field,
                                    const QStringList& options) {
    auto* cell = new QWidget(this);
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(tz(label), cell);
    auto* combo = new ComboBox(cell);
    combo->setObjectName(QString::fromUtf8(label));
    combo->addItems(options);
    combo->setMinimumSize(200, 44);
    line->addWidget(caption);
    line->addWidget(combo);
    line->addStretch();
    m_grid->addWidget(cell, row, column);
    m_bound.push_back({combo,
                       [combo, field] {
                           const int v = field(editParams());
                           // A value outside the options, such as -1 or 7 with four items, shows
                           // the first item, and the next store writes 0.
                           combo->setCurrentIndex(v >= 0 && v < combo->count() ? v : 0);
                       },
                       [combo, field] { field(editParams()) = combo->currentIndex(); }});
    return combo;
}

QPushButton* TabParamWidget::addButton(int row, int column, const char* label, const std::function<void()>& action) {
    auto* b = new ColorButton(tz(label));
    b->setParent(this);
    b->setObjectName(QString::fromUtf8(label));
    b->setMinimumSize(200, 60);
    // A null action leaves the button disabled and unconnected.
    b->setEnabled(bool(action));
    if (action) connect(b, &QPushButton::clicked, this, action);
    m_grid->addWidget(b, row, column);
    return b;
}

// findChild searches all descendants by object name, which is the untranslated label, so combos
// nested in their cell widget are found too; if two controls share a label, only one of them is
// returned.
EditBox* TabParamWidget::numberField(const QString& label) const { return findChild<EditBox*>(label); }
QCheckBox* TabParamWidget::checkField(const QString& label) const { return findChild<QCheckBox*>(label); }
ComboBox* TabParamWidget::choiceField(const QString& label) const { return findChild<ComboBox*>(label); }
QPushButton* TabParamWidget::button(const QString& label) const { return findChild<QPushButton*>(label); }

}  // namespace mm
