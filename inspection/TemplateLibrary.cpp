/*
 * Holds the template images of each detection of one camera as flat byte buffers of the camera's
 * size, with 1 byte per pixel, or 4 (BGRA) when colorAsMono. Each slot has a validity flag, and
 * each detection has a count and a list of load problems. loadTemplates reads every slot from its
 * BMP file and makes slot 0 valid in any case. addTemplate, resample and the delete calls change
 * slots, files, changed and currentTemplate together. Buffers are allocated only for slots that
 * hold a picture, and templateImage wraps a buffer without copying it.
 */
#include "inspection/TemplateLibrary.h"

#include "inspection/BmpIO.h"
#include "inspection/GrayConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>

namespace mm {

TemplateLibrary::TemplateLibrary(int cameraIndex, int width, int height, int detectionCount,
                                 int templateCount, bool colorAsMono, const QString& baseDir)
    : m_camera(cameraIndex),
      m_width(std::max(0, width)),
      m_height(std::max(0, height)),
      m_detections(std::clamp(detectionCount, 0, 8)),
      m_templateCount(std::clamp(templateCount, 1, 100)),
      m_bytesPerPixel(colorAsMono ? 4 : 1),
      m_imageBytes(size_t(m_width) * size_t(m_height) * size_t(m_bytesPerPixel)),
      m_baseDir(baseDir)
{
    // Buffers come with the templates stored in them (allocateSlot).
    m_slots.resize(size_t(m_detections));
    for (Detection& d : m_slots) {
        d.buffers.resize(size_t(m_templateCount));
        d.valid.assign(size_t(m_templateCount), false);
    }
}

std::vector<uchar>& TemplateLibrary::allocateSlot(int detection, int slot)
{
    std::vector<uchar>& b = m_slots[size_t(detection)].buffers[size_t(slot)];
    // A buffer of the right size keeps its bytes; a buffer of any other size is replaced by zeros.
    if (b.size() != m_imageBytes)
        b.assign(m_imageBytes, uchar(0));
    return b;
}

void TemplateLibrary::releaseSlot(int detection, int slot)
{
    // Swapping with an empty vector frees the memory, which clear would keep.
    std::vector<uchar>().swap(m_slots[size_t(detection)].buffers[size_t(slot)]);
}

void TemplateLibrary::clearProblem(int detection, int slot)
{
    std::vector<LoadProblem>& p = m_slots[size_t(detection)].problems;
    p.erase(std::remove_if(p.begin(), p.end(), [slot](const LoadProblem& x) { return x.slot == slot; }), p.end());
}

const std::vector<TemplateLibrary::LoadProblem>& TemplateLibrary::loadProblems(int detection) const
{
    static const std::vector<LoadProblem> none;
    // An invalid detection gets a shared empty list.
    return detection >= 0 && detection < m_detections ? m_slots[size_t(detection)].problems : none;
}

size_t TemplateLibrary::allocatedBytes() const
{
    size_t n = 0;
    for (const Detection& d : m_slots)
        for (const std::vector<uchar>& b : d.buffers)
            n += b.size();
    return n;
}

QString TemplateLibrary::directory(int cameraIndex, int detection, const QString& baseDir)
{
    // Camera index 0 and detection 2 give baseDir/cammer13.
    return QStringLiteral("%1/cammer%2%3").arg(baseDir).arg(cameraIndex + 1).arg(detection + 1);
}

QString TemplateLibrary::templatePath(int detection, int slot) const
{
    // Slots are numbered from 0, so slot 0 is template0.bmp.
    return QStringLiteral("%1/template%2.bmp").arg(directory(detection)).arg(slot);
}

bool TemplateLibrary::validSlot(int detection, int slot) const
{
    return detection >= 0 && detection < m_detections && slot >= 0 && slot < m_templateCount;
}

cv::Mat TemplateLibrary::templateImage(int detection, int slot) const
{
    if (!validSlot(detection, slot))
        return cv::Mat();
    // The Mat points into the buffer, so writing to it changes the template, and it must not
    // outlive a release or reallocation of the slot.
    auto& buffer = const_cast<std::vector<uchar>&>(m_slots[size_t(detection)].buffers[size_t(slot)]);
    if (buffer.size() != m_imageBytes)
        return cv::Mat();
    return cv::Mat(m_height, m_width, m_bytesPerPixel == 4 ? CV_8UC4 : CV_8UC1, buffer.data());
}

cv::Mat TemplateLibrary::inspectionTemplate(int detection, int slot, bool grayChannel) const
{
    return toInspectionChannel(templateImage(detection, slot), grayChannel);
}

uchar* TemplateLibrary::templateData(int detection, int slot)
{
    // Unlike templateImage, this allocates a zeroed buffer for an empty slot.
    return validSlot(detection, slot) ? allocateSlot(detection, slot).data() : nullptr;
}

bool TemplateLibrary::templateValid(int detection, int slot) const
{
    return validSlot(detection, slot) && m_slots[size_t(detection)].valid[size_t(slot)];
}

int TemplateLibrary::templateTotal(int detection) const
{
    return detection >= 0 && detection < m_detections ? m_slots[size_t(detection)].total : 0;
}

std::vector<int> TemplateLibrary::validSlots(int detection) const
{
    std::vector<int> out;
    for (int k = 0; k < m_templateCount; ++k)
        if (templateValid(detection, k))
            out.push_back(k);
    return out;
}

void TemplateLibrary::fillSynthetic(int detection)
{
    std::vector<uchar>& b = allocateSlot(detection, 0);
    std::fill(b.begin(), b.end(), uchar(0));
    // Width 640 gives x0 160 and x1 480, both included, and height 480 gives rows 120...360: a
    // filled rectangle of 255 on 0, with every channel set.
    const int x0 = m_width / 4, x1 = 3 * (m_width / 4);
    const int y0 = m_height / 4, y1 = 3 * (m_height / 4);
    const size_t row = size_t(m_width) * size_t(m_bytesPerPixel);
    for (int y = y0; y <= y1 && y < m_height; ++y) {
        uchar* p = b.data() + row * size_t(y) + size_t(x0) * size_t(m_bytesPerPixel);
        const int last = std::min(x1, m_width - 1);
        if (last >= x0)
            std::memset(p, 255, size_t(last - x0 + 1) * size_t(m_bytesPerPixel));
    }
}

void TemplateLibrary::loadTemplates()
{
    for (int d = 0; d < m_detections; ++d) {
        Detection& det = m_slots[size_t(d)];
        det.total = 0;
        det.problems.clear();
        for (int k = 0; k < m_templateCount; ++k) {
            const QString path = templatePath(d, k);
            bool ok = false;
            // A missing file is recorded as a problem only for slot 0; other slots may simply be
            // empty.
            if (QFileInfo::exists(path)) {
                QImage image;
                if (readBmpChecked(path, &image)) {
                    // When copyImageBytes fails, the file's size or depth does not fit the camera.
                    ok = copyImageBytes(image, m_width, m_height, m_bytesPerPixel, allocateSlot(d, k).data());
                    if (!ok) {
                        qWarning().noquote()
                            << "template" << path << "is" << image.width() << "x" << image.height()
                            << "with" << image.depth() << "bits; camera needs" << m_width << "x"
                            << m_height << "with" << 8 * m_bytesPerPixel;
                        det.problems.push_back({k, LoadProblem::WrongSize, image.width(), image.height()});
                    }
                } else {
                    det.problems.push_back({k, LoadProblem::Damaged, 0, 0});
                }
            } else if (k == 0) {
                det.problems.push_back({0, LoadProblem::Missing, 0, 0});
            }
            if (!ok)
                releaseSlot(d, k);
            det.valid[size_t(k)] = ok;
        }
        // Slot 0 is always valid after loading, and is synthetic when its file failed; its problem
        // stays recorded.
        if (!det.valid[0]) {
            fillSynthetic(d);
            det.valid[0] = true;
        }
        // total counts the valid flags, slot 0 included.
        det.total = int(std::count(det.valid.begin(), det.valid.end(), true));
    }
    currentTemplate = 0;
}

bool TemplateLibrary::storeAndWrite(int detection, int slot, const cv::Mat& source)
{
    cv::Mat converted = source;
    // sourceFits accepts 3-channel sources for 4-byte cameras; they are widened to BGRA here.
    if (m_bytesPerPixel == 4 && source.type() == CV_8UC3)
        cv::cvtColor(source, converted, cv::COLOR_BGR2BGRA);
    const int wanted = m_bytesPerPixel == 4 ? CV_8UC4 : CV_8UC1;
    if (converted.type() != wanted || converted.cols != m_width || converted.rows != m_height) {
        qWarning() << "template source of" << converted.cols << "x" << converted.rows << "type"
                   << converted.type() << "does not fit camera" << m_camera + 1;
        return false;
    }
    // The buffer is sized before templateImage is called, which would otherwise return an empty
    // Mat.
    allocateSlot(detection, slot);
    clearProblem(detection, slot);
    cv::Mat target = templateImage(detection, slot);
    converted.copyTo(target);
    // The buffer already holds the picture when the write fails.
    QDir().mkpath(directory(detection));
    return writeBmpAtomic(imageFromBytes(target.data, m_width, m_height, m_bytesPerPixel),
                          templatePath(detection, slot));
}

// A template file that stays behind would come back at the next start: say so in the log.
static bool removeTemplateFile(const QString& path)
{
    // A file that is not there counts as removed.
    if (!QFileInfo::exists(path) || QFile::remove(path))
        return true;
    qWarning().noquote() << "template file" << path
                         << "cannot be removed; it will be loaded again at the next start";
    return false;
}

static bool sourceFits(const cv::Mat& s, int w, int h, int bpp)
{
    if (s.cols != w || s.rows != h)
        return false;
    return bpp == 4 ? (s.type() == CV_8UC4 || s.type() == CV_8UC3) : s.type() == CV_8UC1;
}

TemplateLibrary::AddResult TemplateLibrary::addTemplate(int detection, const cv::Mat& source,
                                                        int* slot)
{
    // With a single template per detection nothing can be added; slot 0 changes only through
    // resample.
    if (m_templateCount <= 1)
        return LimitOne;
    if (detection < 0 || detection >= m_detections)
        return BadDetection;
    if (!sourceFits(source, m_width, m_height, m_bytesPerPixel)) {
        qWarning() << "template source does not fit camera" << m_camera + 1;
        return BadImage;
    }
    Detection& det = m_slots[size_t(detection)];
    int n = -1;
    // When the detection is not full, the lowest invalid slot is taken.
    if (det.total < m_templateCount) {
        for (int k = 0; k < m_templateCount && n < 0; ++k)
            if (!det.valid[size_t(k)])
                n = k;
    }
    if (n >= 0) {
        det.valid[size_t(n)] = true;
        ++det.total;
    } else {
        // Full: the oldest file other than template0.bmp gives its slot.
        QDir dir(directory(detection));
        // The reversed time order lists the oldest file first, so the loop stops at the oldest
        // usable one.
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files,
                                                      QDir::Time | QDir::Reversed);
        for (const QFileInfo& f : files) {
            if (f.fileName() == QLatin1String("template0.bmp"))
                continue;
            bool numeric = false;
            // "template" has 8 characters and ".bmp" has 4, so template17.bmp gives the digits 17;
            // a name such as templateA.bmp is skipped.
            const QString digits = f.fileName().mid(8, f.fileName().size() - 12);
            const int k = digits.toInt(&numeric);
            if (!numeric || k < 0)
                continue;
            // A file numbered past the slot count is removed, and the last slot is reused instead.
            if (k >= m_templateCount) {
                removeTemplateFile(f.filePath());
                n = m_templateCount - 1;
            } else {
                n = k;
            }
            break;
        }
        if (n < 0) {
            // The files are gone although every slot is in use: the last slot is replaced.
            qWarning() << "no template file to replace in" << dir.path() << "; using the last slot";
            n = m_templateCount - 1;
        }
    }
    // The slot is reported before the write, so the caller learns it also on WriteFailed.
    if (slot)
        *slot = n;
    // changed is set, and a newly taken slot stays valid, even when the write fails.
    changed = true;
    if (storeAndWrite(detection, n, source))
        return Added;
    // The slot holds the picture until the next start; the file keeps what it held (the write
    // goes through a temporary file).
    qWarning().noquote() << "template" << templatePath(detection, n)
                         << "could not be written; the picture is used until the next start only";
    return WriteFailed;
}

bool TemplateLibrary::resample(int detection, const cv::Mat& source)
{
    if (detection < 0 || detection >= m_detections || !sourceFits(source, m_width, m_height, m_bytesPerPixel)) {
        qWarning() << "resampling camera" << m_camera + 1 << "detection" << detection + 1
                   << "with an image that does not fit";
        return false;
    }
    // Slot 0 is marked valid before the store, also when the write then fails.
    m_slots[size_t(detection)].valid[0] = true;
    return storeAndWrite(detection, 0, source);
}

TemplateLibrary::DeleteResult TemplateLibrary::deleteCurrentTemplate(int detection)
{
    // Slot 0 is never deleted; templateValid range-checks the detection.
    if (currentTemplate == 0)
        return RefusedFirst;
    if (!templateValid(detection, currentTemplate))
        return NothingToDelete;
    Detection& det = m_slots[size_t(detection)];
    det.valid[size_t(currentTemplate)] = false;
    --det.total;
    releaseSlot(detection, currentTemplate);
    clearProblem(detection, currentTemplate);
    changed = true;
    removeTemplateFile(templatePath(detection, currentTemplate));
    // currentTemplate moves to the next valid slot after the deleted one, or else back to 0: with
    // slots 0, 2 and 5 valid, deleting 2 makes 5 current and then deleting 5 makes 0 current.
    int next = 0;
    for (int k = currentTemplate + 1; k < m_templateCount; ++k) {
        if (det.valid[size_t(k)]) {
            next = k;
            break;
        }
    }
    currentTemplate = next;
    return Deleted;
}

void TemplateLibrary::deleteAllTemplates()
{
    for (int d = 0; d < m_detections; ++d) {
        Detection& det = m_slots[size_t(d)];
        // Slot 0 stays in memory and valid, so the count becomes 1.
        for (int k = 1; k < m_templateCount; ++k) {
            det.valid[size_t(k)] = false;
            releaseSlot(d, k);
        }
        det.total = 1;
        det.problems.clear();
        QDir dir(directory(d));
        // The pattern also matches template0.bmp, which is removed even though slot 0 keeps its
        // picture in memory.
        for (const QString& name : dir.entryList({QStringLiteral("template*")}, QDir::Files))
            removeTemplateFile(dir.filePath(name));
    }
    currentTemplate = 0;
    changed = true;
}

}  // namespace mm
