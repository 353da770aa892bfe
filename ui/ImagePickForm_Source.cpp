/*
 * Lays out three labelled groups of buttons on one grid, three to a row. The chosen button of each
 * group is tracked by the dynamic property "choose" rather than Qt's checked state, and the style
 * sheet colours it from that. A press first marks its button through choose, then emits the
 * matching signal; other code can call choose directly to mark a button without any signal. The
 * groups must be added in order, since each addGroup call places itself below the last through the
 * shared row counter.
 */
#include "ui/ImagePickForm_Source.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

namespace mm {

namespace {
// Buttons per grid row, and the column span of each group's title.
constexpr int kPerRow = 3;
}

ImagePickForm_Source::ImagePickForm_Source(int cameraCount, const QStringList& detectionNames, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ImagePickForm_Source"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(20);
    grid->setContentsMargins(10, 20, 10, 20);
    int row = 0;
    m_source = addGroup(QStringLiteral("sourcegroup"), QStringLiteral("·图片类型"),
                        {QStringLiteral("模板"), QStringLiteral("实时画面"), QStringLiteral("最近NG"),
                         QStringLiteral("OK记录"), QStringLiteral("NG记录")},
                        {QStringLiteral("source_temp"), QStringLiteral("source_ontime"), QStringLiteral("source_last_ng"),
                         QStringLiteral("source_record_ok"), QStringLiteral("source_record_ng")},
                        {0, 1, 2, 3, 4}, &row);
    QStringList cameraTexts, cameraNames;
    QList<int> cameraIds;
    // Camera ids run 0..cameraCount-1 and the all-cameras button takes cameraCount; with two
    // cameras the ids are 0, 1, 2.
    for (int c = 0; c < cameraCount; ++c) {
        cameraTexts << QStringLiteral("%1号相机").arg(c + 1);
        cameraNames << QStringLiteral("camera_btn_%1").arg(c);
        cameraIds << c;
    }
    cameraTexts << QStringLiteral("全部相机");
    cameraNames << QStringLiteral("camera_btn_all");
    cameraIds << cameraCount;
    m_camera = addGroup(QStringLiteral("cameragroup"), QStringLiteral("·相机"), cameraTexts, cameraNames, cameraIds, &row);
    QStringList detectNames;
    QList<int> detectIds;
    for (int d = 0; d < detectionNames.size(); ++d) {
        detectNames << QStringLiteral("detect_%1").arg(d);
        detectIds << d;
    }
    // Taken before addGroup advances the counter, because the detection title lands on exactly
    // this row in column 0.
    const int detectLabelRow = row;
    m_detect = addGroup(QStringLiteral("detectgroup"), QStringLiteral("·检测类型"), detectionNames, detectNames, detectIds, &row);
    // Kept so setDetectionShown can hide the title together with its buttons; stays null if that
    // cell holds no label.
    if (QLayoutItem* item = grid->itemAtPosition(detectLabelRow, 0)) m_detectLabel = qobject_cast<QLabel*>(item->widget());
    // Stretch on the row below the last group keeps all groups packed at the top.
    grid->setRowStretch(row, 1);
    setStyleSheet(styleSheetText());

    // idClicked passes the id given to addButton, not the button's position in the group.
    connect(m_source, &QButtonGroup::idClicked, this, [this](int id) {
        choose(m_source, id);
        emit sourcePressed(id);
    });
    connect(m_camera, &QButtonGroup::idClicked, this, [this](int id) {
        choose(m_camera, id);
        emit cameraPressed(id);
    });
    connect(m_detect, &QButtonGroup::idClicked, this, [this](int id) {
        choose(m_detect, id);
        emit detectPressed(id);
    });
}

QButtonGroup* ImagePickForm_Source::addGroup(const QString& objectName, const QString& label, const QStringList& texts,
                                             const QStringList& names, const QList<int>& ids, int* row) {
    // layout() is the grid made in the constructor, so the static cast relies on addGroup being
    // called only after it is set.
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* title = new QLabel(label, this);
    grid->addWidget(title, (*row)++, 0, 1, kPerRow);
    auto* group = new QButtonGroup(this);
    group->setObjectName(objectName);
    for (int k = 0; k < texts.size(); ++k) {
        auto* button = new QPushButton(texts[k], this);
        button->setObjectName(names.value(k));
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("choose", false);
        group->addButton(button, ids.value(k));
        // Example: the fifth source button, k = 4, goes to row *row + 1, column 1; after the loop
        // the counter moves on by the rounded-up row count, two rows for five buttons.
        grid->addWidget(button, *row + k / kPerRow, k % kPerRow);
    }
    *row += (int(texts.size()) + kPerRow - 1) / kPerRow;
    return group;
}

void ImagePickForm_Source::choose(QButtonGroup* group, int id) {
    // An id with no button returns before any button is cleared, so an unknown id keeps the
    // previous choice.
    if (!group || !group->button(id)) return;
    for (QAbstractButton* b : group->buttons()) {
        // The button of id becomes true and every other button of the group false.
        b->setProperty("choose", group->id(b) == id);
        // A dynamic property takes effect in the style only after the widget is polished again.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

// Returns the id of the first button whose property is true; every button starts false, so an
// untouched group gives -1.
int ImagePickForm_Source::chosen(const QButtonGroup* group) {
    if (!group) return -1;
    for (QAbstractButton* b : group->buttons())
        if (b->property("choose").toBool()) return group->id(b);
    return -1;
}

void ImagePickForm_Source::setDetectionShown(bool shown) {
    if (m_detectLabel) m_detectLabel->setVisible(shown);
    // Hiding leaves the choose property alone, so the detection choice survives a visit to the
    // live picture.
    for (QAbstractButton* b : m_detect->buttons()) b->setVisible(shown);
}

// The [choose = true] selector reads the dynamic property, which is why choose repolishes every
// button after setting it.
QString ImagePickForm_Source::styleSheetText() {
    return QStringLiteral(
        "QWidget{background-color:#313131;outline:0px;border:none;}"
        "QLabel{color: #2687F2;font-size: 16px;font-family: SimHei}"
        "QPushButton{background-color:#313131;border:1px solid #707070;color:white;font-size:16px;}"
        "QPushButton:hover{background-color:#F24C3F;}"
        "QPushButton:pressed{background-color:#F24C3F;}"
        "QPushButton[choose = true]{background-color:#2687F2;}");
}

}  // namespace mm
