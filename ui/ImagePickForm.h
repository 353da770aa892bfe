#pragma once
// The image chooser that drops down from a panel's area-editing title: what the camera views
// show (templates, live picture, recent NG pictures, OK or NG records), of which camera and which
// detection, and a list of the stored pictures of that choice. Each press emits the matching
// signal, which the area editor's command column follows.

#include <QWidget>

#include <vector>

namespace mm {

class ImagePickForm_List;
class ImagePickForm_Source;

class ImagePickForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    // The chooser stands below the panel title.
    static constexpr int kTitleHeight = 60;

    ImagePickForm(int cameraCount, const QStringList& detectionNames, QWidget* parent = nullptr);

    ImagePickForm_Source* source() const { return m_source; }
    ImagePickForm_List* list() const { return m_list; }
    // Marks the buttons of the editor's own choices, without signals, and rebuilds the list.
    void chooseSource(int source);
    void chooseCamera(int camera);
    void chooseDetect(int detection);
    // The height follows the main window: its height less the panel title.
    void fitTo(int windowHeight);
    // The list for the chosen source, camera and detection: template files (name and time) for
    // templates, record file names newest first for the records, nothing otherwise.
    void rebuildList();
    // Rows and what a press on them means: the template slot, or the record index.
    static QStringList listRows(int source, int camera, int detection, int cameraCount, std::vector<int>* values);

signals:
    void sourceChange(int source);
    void cameraChange(int camera);
    void detectChange(int detection);
    // A template slot (templates) or a record index (records).
    void imageChange(int index);

private:
    int m_cameraCount;
    ImagePickForm_Source* m_source;
    ImagePickForm_List* m_list;
    std::vector<int> m_rowValues;
};

}  // namespace mm
