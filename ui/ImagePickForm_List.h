#pragma once
// The lower part of the image chooser: the list of the pictures of the chosen kind (template
// files, or OK/NG record files newest first). A press on a row emits its number.

#include <QWidget>

class QListView;
class QStringListModel;

namespace mm {

class ImagePickForm_List : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kListWidth = 400;

    explicit ImagePickForm_List(QWidget* parent = nullptr);

    QListView* view() const { return m_view; }
    QStringListModel* model() const { return m_model; }
    void setRows(const QStringList& rows);
    QStringList rows() const;

    static QString styleSheetText();

signals:
    void rowPressed(int row);

private:
    QListView* m_view;
    QStringListModel* m_model;
};

}  // namespace mm
