#pragma once
// The record browser ("操作记录"): the day list (today's live log first, then the archives newest
// first) and a read-only table of the chosen day's operation records, latest first. Clearing the
// live log needs an advanced user, asked before and after the question.

#include <QWidget>

class QListWidget;
class QPushButton;
class QSqlTableModel;
class QTableView;

namespace mm {

struct SettingsHooks;

class RecordWidget : public QWidget {
    Q_OBJECT
public:
    // Column widths of the settings dialog (267, 250, 1030) or of the wizard page.
    explicit RecordWidget(SettingsHooks& hooks, QWidget* parent = nullptr, bool wizardWidths = false);

    QListWidget* dayList() const { return m_days; }
    QTableView* table() const { return m_table; }
    QPushButton* clearButton() const { return m_clear; }

public slots:
    void refreshDays();
    void showDay(int row);
    void SlotClearRecord();

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsHooks& m_hooks;
    QListWidget* m_days;
    QTableView* m_table;
    QSqlTableModel* m_model = nullptr;
    QPushButton* m_clear;
    bool m_wizardWidths;
};

}  // namespace mm
