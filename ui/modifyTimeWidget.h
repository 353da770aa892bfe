#pragma once
// The date and time setter: year, month, day, hour, minute and second as number fields on the
// number pad ("修改日期", "修改时间"), OK and cancel.

#include <QDateTime>
#include <QDialog>

class QPushButton;

namespace mm {

class EditBox;

class modifyTimeWidget : public QDialog {
    Q_OBJECT
public:
    explicit modifyTimeWidget(const QDateTime& start, QWidget* parent = nullptr);

    // The chosen moment; invalid when the fields make no date (30 February).
    QDateTime dateTime() const;
    EditBox* field(int index) const { return m_fields[index]; }  // 0 year .. 5 second
    QPushButton* okButton() const { return m_ok; }

private:
    EditBox* m_fields[6];
    QPushButton* m_ok;
};

}  // namespace mm
