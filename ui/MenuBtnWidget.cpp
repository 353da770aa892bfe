/*
 * Holds the menu column as a two-page stack, main menu on page 0 and area editor on page 1;
 * setScreenMode only picks the page.
 */
#include "ui/MenuBtnWidget.h"

#include "ui/DrawROIWidget.h"
#include "ui/Main_MenuBtnWidget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace mm {

MenuBtnWidget::MenuBtnWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MenuBtnWidget"));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_main = new Main_MenuBtnWidget(m_pages);
    m_pages->addWidget(m_main);
    m_editor = new DrawROIWidget(m_pages);
    m_pages->addWidget(m_editor);
    layout->addWidget(m_pages);
}

// Modes 2 and above show the editor; any smaller mode, negative included, shows the main menu.
void MenuBtnWidget::setScreenMode(int mode) { m_pages->setCurrentIndex(mode >= 2 ? 1 : 0); }

}  // namespace mm
