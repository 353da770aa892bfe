#include "ui/MenuBtnWidget.h"

#include "ui/Main_MenuBtnWidget.h"
#include "ui/StyleSheets.h"

#include <QPushButton>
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

    // Until the area editor lands, its column offers only the way back, so that the area check
    // after resampling can be finished.
    m_editor = new QWidget(m_pages);
    m_editor->setObjectName(QStringLiteral("_DrawROI_MenuBtn"));
    m_editor->setAttribute(Qt::WA_StyledBackground);
    auto* editorLayout = new QVBoxLayout(m_editor);
    editorLayout->setContentsMargins(0, 0, 0, 1);
    editorLayout->setSpacing(1);
    auto* done = new QPushButton(QStringLiteral("完成设定"), m_editor);
    done->setObjectName(QStringLiteral("pCButtonReturn"));
    done->setMinimumHeight(100);
    done->setFocusPolicy(Qt::NoFocus);
    editorLayout->addWidget(done);
    editorLayout->addStretch();
    m_editor->setStyleSheet(baseStyleSheet() + QStringLiteral("QWidget{background-color:#353D45;}"
                                                              "QPushButton{font-size:16px;background-color:#4F5963;}"));
    connect(done, &QPushButton::clicked, this, &MenuBtnWidget::areaEditorDone);
    m_pages->addWidget(m_editor);
    layout->addWidget(m_pages);
}

void MenuBtnWidget::setAreaEditor(QWidget* editor) {
    if (!editor || editor == m_editor) return;
    const int current = m_pages->currentIndex();
    m_pages->removeWidget(m_editor);
    m_editor->deleteLater();
    m_editor = editor;
    m_editor->setObjectName(QStringLiteral("_DrawROI_MenuBtn"));
    m_pages->insertWidget(1, m_editor);
    m_pages->setCurrentIndex(current);
}

void MenuBtnWidget::setScreenMode(int mode) { m_pages->setCurrentIndex(mode >= 2 ? 1 : 0); }

}  // namespace mm
