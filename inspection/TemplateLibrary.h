#pragma once
// The template images of one camera: for every detection templateCount slots of the camera's
// image size with their validity flags, and the files ./cammer<c><d>/template<n>.bmp (camera and
// detection 1-based). A slot's buffer is allocated when a template is stored in it and freed when
// the template is deleted, so memory follows the templates there are, not those there could be.
// Slot 0 is always valid: the first template that only resampling replaces; without a file it is a
// synthetic picture, white in the centre.

#include <QString>
#include <opencv2/core.hpp>
#include <vector>

namespace mm {

class TemplateLibrary {
public:
    // colorAsMono: 32-bit pixels (4 bytes) instead of 8-bit gray. detectionCount: slots in use.
    TemplateLibrary(int cameraIndex, int width, int height, int detectionCount, int templateCount,
                    bool colorAsMono, const QString& baseDir = QStringLiteral("."));

    static QString directory(int cameraIndex, int detection, const QString& baseDir = ".");
    QString directory(int detection) const { return directory(m_camera, detection, m_baseDir); }
    QString templatePath(int detection, int slot) const;

    // Reads every slot of every detection; wrong size, depth or damaged files leave the slot
    // invalid (with a log line and a load problem).
    void loadTemplates();

    // Why a template file of a detection could not be used at the last load: template0.bmp
    // missing (the synthetic picture stands in), a file that cannot be read, or one of another
    // size or depth. A problem ends when a template is stored in its slot or the slot is deleted.
    struct LoadProblem {
        enum Reason { Missing, Damaged, WrongSize };
        int slot = 0;
        Reason reason = Missing;
        int fileWidth = 0, fileHeight = 0;  // WrongSize: the file's size
    };
    const std::vector<LoadProblem>& loadProblems(int detection) const;

    enum AddResult { Added, LimitOne, BadDetection, BadImage, WriteFailed };
    // Stores source in a free slot or, when full, in the slot of the oldest file other than
    // template0.bmp; writes the file. slot receives the slot used.
    AddResult addTemplate(int detection, const cv::Mat& source, int* slot = nullptr);
    // SaveReTrainImage: source becomes slot 0 and template0.bmp.
    bool resample(int detection, const cv::Mat& source);

    enum DeleteResult { Deleted, RefusedFirst, NothingToDelete };
    // Deletes currentTemplate of the detection (never slot 0); currentTemplate moves to the next
    // valid slot.
    DeleteResult deleteCurrentTemplate(int detection);
    // Every detection keeps only slot 0 in memory; every template file is deleted.
    void deleteAllTemplates();

    int cameraIndex() const { return m_camera; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int detectionCount() const { return m_detections; }
    int templateCount() const { return m_templateCount; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    size_t imageBytes() const { return m_imageBytes; }

    // The buffer of a slot (CV_8UC1, or CV_8UC4 while colorAsMono), sharing the library's memory;
    // empty for a slot that holds no template.
    cv::Mat templateImage(int detection, int slot) const;
    // The slot as the inspection sees it: the buffer itself for gray cameras, otherwise its gray
    // or hue channel (a new image).
    cv::Mat inspectionTemplate(int detection, int slot, bool grayChannel) const;
    uchar* templateData(int detection, int slot);
    // Bytes of the template buffers allocated now.
    size_t allocatedBytes() const;
    bool templateValid(int detection, int slot) const;
    int templateTotal(int detection) const;
    // Slot numbers of the valid templates, in order.
    std::vector<int> validSlots(int detection) const;

    int currentTemplate = 0;
    // Set when templates changed and the models of the camera need retraining.
    bool changed = false;

private:
    struct Detection {
        std::vector<std::vector<uchar>> buffers;
        std::vector<bool> valid;
        int total = 0;
        std::vector<LoadProblem> problems;
    };
    std::vector<uchar>& allocateSlot(int detection, int slot);
    void releaseSlot(int detection, int slot);
    void clearProblem(int detection, int slot);
    bool validSlot(int detection, int slot) const;
    bool storeAndWrite(int detection, int slot, const cv::Mat& source);
    void fillSynthetic(int detection);

    int m_camera;
    int m_width;
    int m_height;
    int m_detections;
    int m_templateCount;
    int m_bytesPerPixel;
    size_t m_imageBytes;
    QString m_baseDir;
    std::vector<Detection> m_slots;
};

}  // namespace mm
