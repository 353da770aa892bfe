#pragma once
// The base of every settings tab: controls bound to a field of the settings record, set from
// editParams() by loadFromParams and written back by storeToParams. Number fields are EditBoxes
// (range checked on every change), switches check boxes, choices combo boxes.

#include "params/SystemParams.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QPushButton;

namespace mm {

class ComboBox;
class EditBox;
struct SettingsHooks;

using FieldRef = std::function<int32_t&(SystemParams&)>;

class TabParamWidget : public QWidget {
    Q_OBJECT
public:
    explicit TabParamWidget(SettingsHooks& hooks, QWidget* parent = nullptr);

    virtual void loadFromParams();
    virtual void storeToParams();

    // The control bound to a label, for tests and pictures.
    EditBox* numberField(const QString& label) const;
    QCheckBox* checkField(const QString& label) const;
    ComboBox* choiceField(const QString& label) const;
    QPushButton* button(const QString& label) const;

protected:
    // Adds to the grid at (row, column); the label is looked up in the text table.
    EditBox* addNumber(int row, int column, const char* label, FieldRef field, int minimum, int maximum,
                       const char* unit = nullptr, bool tenths = false);
    // inverted: ticked stores 0, not ticked stores -1 (motion correction).
    QCheckBox* addCheck(int row, int column, const char* label, FieldRef field, bool inverted = false);
    ComboBox* addChoice(int row, int column, const char* label, FieldRef field, const QStringList& options);
    QPushButton* addButton(int row, int column, const char* label, const std::function<void()>& action);
    // Writes one bound control into editParams() at once (the previews).
    void storeNow(QObject* control);

    SettingsHooks& m_hooks;
    QGridLayout* m_grid;

private:
    struct Bound {
        QObject* control;
        std::function<void()> load, store;
    };
    std::vector<Bound> m_bound;
};

}  // namespace mm
