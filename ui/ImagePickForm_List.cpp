/*
 * Wraps a read-only QListView without focus over a QStringListModel. setRows replaces the whole
 * list at once. A click on a valid index re-emits its row number for ImagePickForm to map to a
 * slot or record index.
 */
#include "ui/ImagePickForm_List.h"

#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

namespace mm {

ImagePickForm_List::ImagePickForm_List(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ImagePickForm_List"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 20, 10, 20);
    layout->setSpacing(0);
    m_model = new QStringListModel(this);
    m_model->setObjectName(QStringLiteral("imageInfoListModel"));
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("imageInfoListView"));
    m_view->setFixedWidth(kListWidth);
    m_view->setModel(m_model);
    // A QStringListModel is editable by default, so without this a double click could rename
    // entries in the list.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_view);
    setStyleSheet(styleSheetText());
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit rowPressed(index.row());
    });
}

// setStringList resets the model, so any earlier selection and row numbering are dropped.
void ImagePickForm_List::setRows(const QStringList& rows) { m_model->setStringList(rows); }

QStringList ImagePickForm_List::rows() const { return m_model->stringList(); }

// Applied to this widget in the constructor; item height 40 px sets the row pitch of the list.
QString ImagePickForm_List::styleSheetText() {
    return QStringLiteral(
        "QWidget{background-color:#313131;outline:0px;border:none;}"
        "QListView{background-color: #1E1E1E;color: white;font-size: 16px;}"
        "QListView::item{height: 40px;padding-left: 20px;}");
}

}  // namespace mm
