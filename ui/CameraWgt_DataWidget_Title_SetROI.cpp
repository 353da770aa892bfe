/*
 * Builds the area-editing title: camera label, an expanding information line and the run status.
 * The camera buttons stay hidden whatever setSingleView is given. A press on the camera label,
 * reported by the base class's event filter, toggles the image chooser that setImageChooser hands
 * over. templateLine formats the information line from a template file's index, the template count
 * and the file's modification time.
 */
#include "ui/CameraWgt_DataWidget_Title_SetROI.h"

#include "ui/MultipleBtnGroup.h"
#include "ui/StyleSheets.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace mm {

CameraWgt_DataWidget_Title_SetROI::CameraWgt_DataWidget_Title_SetROI(int camera, int cameraCount, QWidget* parent)
    : CameraWgt_DataWidget_Title(camera, cameraCount, parent) {
    setObjectName(QStringLiteral("CameraWgt_DataWidget_Title_SetROI"));
    m_info = new QLabel(QStringLiteral("图片信息"), this);
    m_info->setObjectName(QStringLiteral("_lab_info"));
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_info->setMinimumWidth(1);
    // This page never shows the buttons; the setSingleView override keeps them hidden whatever its
    // argument.
    m_group->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_cameraLabel);
    layout->addWidget(m_info, 1);
    layout->addWidget(m_runStatus);
    setStyleSheet(pageStyleSheet());
    connect(this, &CameraWgt_DataWidget_Title::cameraLabelPressed, this, &CameraWgt_DataWidget_Title_SetROI::toggleChooser);
}

QString CameraWgt_DataWidget_Title_SetROI::pageStyleSheet() const {
    return baseStyleSheet() + QStringLiteral("QWidget{background-color:#353D45;outline:0px;border:none;}");
}

void CameraWgt_DataWidget_Title_SetROI::setSingleView(bool) {
    m_cameraLabel->show();
    m_group->hide();
    updateGeometry();
}

void CameraWgt_DataWidget_Title_SetROI::setInfo(const QString& text) { m_info->setText(text); }

QString CameraWgt_DataWidget_Title_SetROI::templateLine(int camera, int detection, int index, int count) {
    // Camera and detection are joined one-based with no separator, while the index stays
    // zero-based in the file name. For example, camera 0, detection 1 and index 2 give
    // ./cammer12/template2.bmp, shown as 3.
    const QFileInfo file(QStringLiteral("./cammer%1%2/template%3.bmp").arg(camera + 1).arg(detection + 1).arg(index));
    // If the file does not exist, the time part is empty.
    const QString time = file.exists() ? file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QString();
    return QStringLiteral("模板数 %1 / %2   %3").arg(index + 1).arg(count).arg(time);
}

void CameraWgt_DataWidget_Title_SetROI::toggleChooser() {
    // Until a chooser is set, presses on the label do nothing.
    if (!m_chooser) return;
    if (m_chooser->isVisible()) {
        m_chooser->hide();
        return;
    }
    m_chooser->setWindowModality(Qt::WindowModal);
    // The chooser is placed at (0, 60) before it is shown; 60 is the title's fixed height.
    m_chooser->move(0, kHeight);
    m_chooser->show();
    // raise brings the chooser in front of its siblings.
    m_chooser->raise();
}

}  // namespace mm
