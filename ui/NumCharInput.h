#pragma once
// The letter keyboard of the touch screen, one for the whole program: a row of digits, the
// rows "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM" (or their lower-case forms, or signs), backspace,
// the case and sign switches and "确定". Its keys never take the focus.

#include <QList>
#include "ui/Edit.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace mm {



class NumCharInput : public QWidget {
    Q_OBJECT
public:
    static NumCharInput& instance();
    static NumCharInput* existing();
    ~NumCharInput() override;

    void openFor(Edit* edit);
    Edit* target() const { return m_target; }
    bool upperCase() const { return m_upper; }
    bool signs() const { return m_signs; }

public slots:
    void SlotChgChar_Punc();
    void SlotCap();
    void setContent(const QString& text);
    void eraseContent();
    void HideUpdate();

private:
    NumCharInput();
    void relabel();

    QPointer<Edit> m_target;
    QList<QPushButton*> m_letterKeys;
    bool m_upper = true;
    bool m_signs = false;
};

}  // namespace mm
