/*
 * Builds the main menu column as a vertical stack of push buttons: a logo button on top, then one
 * button per kEntries row in that order. Each button is styled by a stylesheet rule keyed on its
 * object name. The whole style is built as one string and set once after every button exists. The
 * clicks are then wired through button(), which finds the buttons by those same object names, to
 * the class's signals.
 */
#include "ui/Main_MenuBtnWidget.h"

#include "ui/StyleSheets.h"

#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace mm {

namespace {

// One menu button: its object name (the key for both the stylesheet selectors and button()), its
// label, and its picture's resource path.
struct MenuEntry {
    const char* name;
    const char* text;
    const char* picture;
};

// Buttons are added below the logo in this order; a row here only acts when clicked if the
// constructor also connects its name.
const MenuEntry kEntries[] = {
    {"pBtnSetSystem", "系统参数", ":/SetSystem.png"},
    {"pBtnSetROI", "区域设置", ":/SetROI.png"},
    {"pBtnStatistics", "生产统计", ":/Statistics.png"},
    {"pBtnTemperatureChart", "温度波形图", ":/TemperatureChart.png"},
    {"pBtnCavityManual", "模腔手动抓拍", ":/CavityManual.png"},
    {"pBtnProductManual", "成品手动抓拍", ":/ProductManual.png"},
};

// The text sits under the picture at the bottom of the button; a negative bottom padding would
// push it below the button's edge, where it is cut off.
QString buttonRule(const QString& name, const QString& picture) {
    // QString::arg fills the lowest-numbered placeholder, so .arg(picture) fills %2 and leaves %3
    // for the colour given per state below.
    const QString body = QStringLiteral(
                             "{padding-top: 40px;padding-bottom: 6px;background-image: url(%2);"
                             "background-repeat: no-repeat;background-origin: content;background-position: top;"
                             "background-color: %3;font-size: 16px;text-align: bottom;color: #FFFFFF;"
                             "font-weight: 400;}")
                             .arg(picture);
    // Three rules per button: the normal and not-hovered states share #4F5963, so hovering does
    // not change the colour, and only the pressed state turns #2687F2.
    return QStringLiteral("QPushButton#%1").arg(name) + body.arg(QStringLiteral("#4F5963")) +
           QStringLiteral("QPushButton#%1:!hover").arg(name) + body.arg(QStringLiteral("#4F5963")) +
           QStringLiteral("QPushButton#%1:pressed").arg(name) + body.arg(QStringLiteral("#2687F2"));
}

}  // namespace

Main_MenuBtnWidget::Main_MenuBtnWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("_Main_MenuBtn"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    // The one-pixel spacing and bottom margin leave thin lines of the widget's own #353D45
    // background between the buttons.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(1);
    // Each button is a direct child of this widget, which button() relies on; the Expanding policy
    // lets the buttons share the column's height.
    auto add = [this, layout](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        return b;
    };
    QPushButton* logo = add(QStringLiteral("pBtnLogo"), QString());
    // Loaded from a path relative to the working directory at run time; when the file is absent
    // the logo button stays blank.
    const QPixmap logoPicture(QStringLiteral("./logo/logo.png"));
    if (!logoPicture.isNull()) {
        logo->setIcon(QIcon(logoPicture));
        logo->setIconSize(logoPicture.size());
    }
    QString style = baseStyleSheet() + QStringLiteral("QWidget{background-color:#353D45;outline:0px;border:none;}") +
                    QStringLiteral("QPushButton#%1{padding-left: 10px;padding-right: 10px;background-repeat: no-repeat;"
                                   "background-origin: content;background-position: center;background-color: #262E34;"
                                   "font-size:22px;text-align: right;color: #FFFFFF;}")
                        .arg(QStringLiteral("pBtnLogo"));
    for (const MenuEntry& e : kEntries) {
        add(QString::fromLatin1(e.name), QString::fromUtf8(e.text));
        style += buttonRule(QString::fromLatin1(e.name), QString::fromLatin1(e.picture));
    }
    // Set once, after all buttons exist, from the joined rules of the logo and every entry.
    setStyleSheet(style);
    // Each click is passed on as a signal of this widget; the two snapshot buttons add their stage
    // number.
    connect(button(QStringLiteral("pBtnSetSystem")), &QPushButton::clicked, this, &Main_MenuBtnWidget::systemParams);
    connect(button(QStringLiteral("pBtnSetROI")), &QPushButton::clicked, this, &Main_MenuBtnWidget::adjustArea);
    connect(button(QStringLiteral("pBtnStatistics")), &QPushButton::clicked, this, &Main_MenuBtnWidget::statistics);
    connect(button(QStringLiteral("pBtnTemperatureChart")), &QPushButton::clicked, this,
            &Main_MenuBtnWidget::temperatureChart);
    connect(button(QStringLiteral("pBtnCavityManual")), &QPushButton::clicked, this, [this] { emit manualTrigger(1); });
    connect(button(QStringLiteral("pBtnProductManual")), &QPushButton::clicked, this, [this] { emit manualTrigger(0); });
}

// Looks only among direct children, where add() puts every button; returns nullptr when no button
// has that name.
QPushButton* Main_MenuBtnWidget::button(const QString& objectName) const {
    return findChild<QPushButton*>(objectName, Qt::FindDirectChildrenOnly);
}

}  // namespace mm
