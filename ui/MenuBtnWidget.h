#pragma once
// The menu column on the right of the main screen, 100 pixels wide: the main menu in screen modes
// 0 and 1, the area editor's command column in modes 2 and 3.

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace mm {

class Main_MenuBtnWidget;

class MenuBtnWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 100;

    explicit MenuBtnWidget(QWidget* parent = nullptr);

    Main_MenuBtnWidget* mainMenu() const { return m_main; }
    QStackedWidget* pages() const { return m_pages; }
    // The area editor's column (a stand-in with "完成设定" until the editor provides its own).
    QWidget* areaEditor() const { return m_editor; }
    void setAreaEditor(QWidget* editor);
    void setScreenMode(int mode);

signals:
    // The stand-in's "完成设定".
    void areaEditorDone();

private:
    QStackedWidget* m_pages;
    Main_MenuBtnWidget* m_main;
    QWidget* m_editor;
};

}  // namespace mm
