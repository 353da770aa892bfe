#pragma once
// The menu column on the right of the main screen, 100 pixels wide: the main menu in screen modes
// 0 and 1, the area editor's command column in modes 2 and 3.

#include <QWidget>

class QStackedWidget;

namespace mm {

class DrawROIWidget;
class Main_MenuBtnWidget;

class MenuBtnWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 100;

    explicit MenuBtnWidget(QWidget* parent = nullptr);

    Main_MenuBtnWidget* mainMenu() const { return m_main; }
    QStackedWidget* pages() const { return m_pages; }
    DrawROIWidget* areaEditor() const { return m_editor; }
    void setScreenMode(int mode);

private:
    QStackedWidget* m_pages;
    Main_MenuBtnWidget* m_main;
    DrawROIWidget* m_editor;
};

}  // namespace mm
