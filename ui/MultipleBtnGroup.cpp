/*
 * Lays the camera buttons out in one row of fixed 80 by 40 buttons and reports a click through
 * idClicked: camera buttons through the QButtonGroup's own idClicked, the "所有相机" button through
 * its clicked connection with -1.
 */
#include "ui/MultipleBtnGroup.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace mm {

MultipleBtnGroup::MultipleBtnGroup(int cameraCount, int ownCamera, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("_pBtnGroup"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto add = [this, layout](const QString& text, const QString& name, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setFixedSize(80, 40);
        b->setFocusPolicy(Qt::NoFocus);
        // A group gives -1 to its own numbering, so "所有相机" answers by itself.
        if (id >= 0) m_group->addButton(b, id);
        layout->addWidget(b);
        return b;
    };
    for (int c = 0; c < cameraCount; ++c) {
        QPushButton* b = add(QStringLiteral("相机%1").arg(c + 1), QStringLiteral("button%1").arg(c), c);
        // The panel's own camera can't be picked; an ownCamera outside 0..cameraCount-1 leaves
        // every button enabled.
        b->setEnabled(c != ownCamera);
    }
    if (cameraCount > 1) {
        m_all = add(QStringLiteral("所有相机"), QStringLiteral("buttonAll"), -1);
        connect(m_all, &QPushButton::clicked, this, [this] { emit idClicked(-1); });
    }
    // Disabled buttons, that is the own camera's, are drawn grey.
    setStyleSheet(QStringLiteral("QPushButton::disabled{background-color:#444444;}"));
    connect(m_group, &QButtonGroup::idClicked, this, &MultipleBtnGroup::idClicked);
}

QPushButton* MultipleBtnGroup::button(int id) const {
    // m_all stays nullptr with one camera or none, so -1 then gives nullptr; an id unknown to the
    // group also gives nullptr.
    if (id == -1) return m_all;
    return qobject_cast<QPushButton*>(m_group->button(id));
}

}  // namespace mm
