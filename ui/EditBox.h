#pragma once
// The number field of the settings: a label, the value field with the number pad, the step
// buttons -5, -1, +1 and +5 and a unit. The value is an integer kept in its range on every
// change; display kind 2 shows it divided by the divisor (tenths of a second as seconds).

#include <QWidget>

class QLabel;

namespace mm {

class Edit;

class EditBox : public QWidget {
    Q_OBJECT
public:
    enum DisplayKind { Integer = 0, Divided = 2 };

    EditBox(const QString& label, int minimum, int maximum, const QString& unit = QString(),
            QWidget* parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    void setRange(int minimum, int maximum);
    void setAllowZero(bool allow) { m_allowZero = allow; }
    void setDisplay(DisplayKind kind, int divisor = 10);
    void setLabel(const QString& label);
    QString label() const;
    // What the field shows.
    QString shownText() const;
    Edit* valueField() const { return m_edit; }

signals:
    void valueChanged(int value);

public slots:
    void AddOne();
    void SubOne();
    void AddFive();
    void SubFive();
    // Sets and checks.
    void setValue(int value);
    // Sets without checking or showing.
    void setInputValue(int value) { m_value = value; }
    // A digit (0..9) or backspace (-1) from the number pad or a hardware key.
    void keyBoardValue(int key);
    void CheckRange();
    void setText(const QString& text);
    // Shows the example value of a field in the simplified display (no checking).
    void setSampleShow(const QString& text);

private:
    QLabel* m_label;
    QLabel* m_unit;
    Edit* m_edit;
    int m_value = 0;
    int m_min;
    int m_max;
    bool m_allowZero = false;
    DisplayKind m_kind = Integer;
    int m_divisor = 10;
};

}  // namespace mm
