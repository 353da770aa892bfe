/*
 * Builds the image chooser from a source part above a list part and keeps the two in step. Each
 * press in the source part, and each choose call from the editor, ends in rebuildList, which reads
 * the chosen ids back from the three button groups and asks listRows for fresh rows. listRows also
 * fills m_rowValues in step with the rows, so a row press can be turned into the template slot or
 * record index that imageChange carries. The form starts hidden and gets its height from outside
 * through fitTo.
 */
#include "ui/ImagePickForm.h"

#include "inspection/TemplateLibrary.h"
#include "records/ImageRecordTable.h"
#include "ui/ImagePickForm_List.h"
#include "ui/ImagePickForm_Source.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QVBoxLayout>

#include <algorithm>

namespace mm {

ImagePickForm::ImagePickForm(int cameraCount, const QStringList& detectionNames, QWidget* parent)
    : QWidget(parent), m_cameraCount(cameraCount) {
    setObjectName(QStringLiteral("pImgForm"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_source = new ImagePickForm_Source(cameraCount, detectionNames, this);
    m_list = new ImagePickForm_List(this);
    layout->addWidget(m_source);
    layout->addWidget(m_list, 1);

    // Source id 1 is the live picture: it hides the detection buttons here and, in rebuildList,
    // the whole list.
    connect(m_source, &ImagePickForm_Source::sourcePressed, this, [this](int id) {
        m_source->setDetectionShown(id != 1);
        rebuildList();
        emit sourceChange(id);
    });
    connect(m_source, &ImagePickForm_Source::cameraPressed, this, [this](int id) {
        rebuildList();
        emit cameraChange(id);
    });
    connect(m_source, &ImagePickForm_Source::detectPressed, this, [this](int id) {
        rebuildList();
        emit detectChange(id);
    });
    connect(m_list, &ImagePickForm_List::rowPressed, this, [this](int row) {
        // Rows and m_rowValues are refilled together by rebuildList, so a valid row always has a
        // value; the check only drops rows outside that range.
        if (row >= 0 && row < int(m_rowValues.size())) emit imageChange(m_rowValues[size_t(row)]);
    });
    hide();
}

// Unlike the press handlers above, these emit none of the change signals, because choose marks
// buttons without emitting.
void ImagePickForm::chooseSource(int source) {
    m_source->choose(m_source->sourceGroup(), source);
    m_source->setDetectionShown(source != 1);
    rebuildList();
}

void ImagePickForm::chooseCamera(int camera) {
    m_source->choose(m_source->cameraGroup(), camera);
    rebuildList();
}

void ImagePickForm::chooseDetect(int detection) {
    m_source->choose(m_source->detectGroup(), detection);
    rebuildList();
}

// Example: a 1080 px window gives a 1020 px chooser; a window shorter than 60 px gives 0 instead
// of a negative height.
void ImagePickForm::fitTo(int windowHeight) { setFixedHeight(std::max(0, windowHeight - kTitleHeight)); }

void ImagePickForm::rebuildList() {
    // Each chosen call gives -1 while its group has no marked button, and listRows then returns no
    // rows.
    const int source = ImagePickForm_Source::chosen(m_source->sourceGroup());
    const int camera = ImagePickForm_Source::chosen(m_source->cameraGroup());
    const int detection = ImagePickForm_Source::chosen(m_source->detectGroup());
    m_list->setRows(listRows(source, camera, detection, m_cameraCount, &m_rowValues));
    m_list->setVisible(source != 1);
}

QStringList ImagePickForm::listRows(int source, int camera, int detection, int cameraCount, std::vector<int>* values) {
    QStringList rows;
    std::vector<int> numbers;
    // A camera id equal to cameraCount is the all-cameras button, so it lists nothing, like -1.
    if (camera >= 0 && camera < cameraCount && detection >= 0) {
        if (source == 0) {
            const QDir dir(TemplateLibrary::directory(camera, detection));
            QFileInfoList files = dir.entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files, QDir::Name);
            // Slot order, so that template10 follows template9.
            std::vector<std::pair<int, QFileInfo>> bySlot;
            for (const QFileInfo& f : files) {
                bool numeric = false;
                // mid(8) skips the eight letters of "template", so template12.bmp gives slot 12; a
                // name whose tail is not a number is left out of the list.
                const int slot = f.completeBaseName().mid(8).toInt(&numeric);
                if (numeric) bySlot.emplace_back(slot, f);
            }
            // QDir::Name compares text, which would put template10 before template2; sorting by
            // the parsed number gives 1, 2, ..., 10.
            std::sort(bySlot.begin(), bySlot.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [slot, f] : bySlot) {
                rows << f.fileName() + QLatin1Char(' ') +
                            f.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
                numbers.push_back(slot);
            }
        } else if (source == 3 || source == 4) {
            // The third argument is true only for source 4, the NG records; source 3 reads the OK
            // records.
            const QDir dir(ImageRecordTable::recordDir(camera, detection, source == 4));
            // QDir::Time sorts newest first, so index 0 is the latest record file.
            const QStringList names = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
            for (int k = 0; k < names.size(); ++k) {
                rows << names[k];
                numbers.push_back(k);
            }
        }
    }
    // The vector is overwritten even when empty, so values left from an earlier choice never
    // outlive their rows; a null pointer skips it.
    if (values) *values = numbers;
    return rows;
}

}  // namespace mm
