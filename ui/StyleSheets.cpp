/*
 * Supplies the base style sheet text and registers the "ui" resource collection that the sheet's
 * image urls point into.
 */
#include "ui/StyleSheets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE has to be used outside any namespace, so it sits in this global static function
// that the namespaced initUiResources calls.
static void initUiResourceFile() { Q_INIT_RESOURCE(ui); }

namespace mm {

void initUiResources() {
    // A function-local static is initialised once per process, and the initialisation is
    // thread-safe, so only the first call registers the resources and later calls do nothing.
    static const bool done = [] {
        initUiResourceFile();
        return true;
    }();
    Q_UNUSED(done);
}

// A new string is returned on each call; rules that a screen appends after it override these. The
// image urls resolve only once initUiResources has registered the resources. The "#titleBar" and
// "#okBtn" rules match widgets by object name, so they apply only to widgets given exactly those
// names.
QString baseStyleSheet() {
    return QStringLiteral(
        "QWidget{background-color:#1E1E1E;border:none;outline:0px;}"
        "QWidget#titleBar{color:white;font-size:32px;background-color:rgb(80,80,80);}"
        "QDialog{background-color:#1E1E1E;}"
        "QTabWidget::pane{border:1px solid #BDBDBD;background-color:#616161;}"
        "QTabBar::tab{width:335px;height:40px;color:white;background-color:rgb(110,110,110);}"
        "QTabBar::tab:selected{height:50px;color:white;font-size:22px;background-color:#2687F2;}"
        "QPushButton{font-size:15px;color:white;background-color:#3498DB;height:40px;}"
        "QPushButton:hover{background-color:#2972F4;}"
        "QPushButton:pressed{color:#3498DB;background-color:#FFC107;}"
        "QPushButton#okBtn{font-size:32px;background-color:#2687F2;}"
        "QLabel{color:white;font-size:26px;background-color:transparent;}"
        "QRadioButton{color:#999999;font-size:26px;}"
        "QRadioButton:checked{color:#ffffff;}"
        "QRadioButton::indicator{width:32px;height:32px;}"
        "QRadioButton::indicator:unchecked{image:url(:/img/Resources/RadioBox1.png);}"
        "QRadioButton::indicator:checked{image:url(:/img/Resources/RadioBox2.png);}"
        "QCheckBox{color:#999999;font-size:26px;}"
        "QCheckBox:checked{color:#ffffff;}"
        "QCheckBox::indicator{width:24px;height:24px;}"
        "QCheckBox::indicator:unchecked{image:url(:/Unchecked.png);}"
        "QCheckBox::indicator:checked{image:url(:/Checked.png);}"
        "QListWidget{font-size:22px;color:white;background-color:#616161;"
        "alternate-background-color:#757575;border:1px solid #BDBDBD;}"
        "QScrollArea{background-color:white;}"
        "QScrollBar:vertical{background-color:white;width:20px;margin:0px;}"
        "QScrollBar::handle:vertical{background-color:#B7B7B7;border-radius:7px;min-height:80px;}"
        "QScrollBar::handle:vertical:hover{background-color:#949494;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;width:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
        "QLineEdit{color:white;font-size:20px;padding:0px 5px;border:1px solid #959595;height:32px;"
        "background-color:transparent;}"
        "QLineEdit:focus{color:black;background-color:white;}");
}

}  // namespace mm
