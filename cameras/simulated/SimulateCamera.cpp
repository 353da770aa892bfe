/*
 * Stands in for a camera by loading bitmap files on each software trigger: the constructor fixes
 * the identity and frame length and registers settings that only store values, the trigger command
 * alternates between two files and copies the chosen one into m_frame under m_frameMutex, and
 * fetchImage copies that buffer out. open allocates the frame, and setColorMode resizes and blanks
 * it. Every command and fetch succeeds, whatever the files hold.
 */
#include "cameras/simulated/SimulateCamera.h"

#include "cameras/simulated/SimulateFamily.h"

#include <QDebug>
#include <QImage>
#include <cstring>

namespace mm {

SimulateCamera::SimulateCamera(const CameraInfo& info, QObject* parent) : CameraInterface(parent) {
    m_info = info;
    m_info.iid = QString::fromLatin1(SimulateFamily::kIid);
    // The frame length is set here, before open, so m_frameBytes already fits the fixed
    // kDefaultWidth x kDefaultHeight grey frame.
    setFrameLength(kDefaultWidth, kDefaultHeight, false);

    namespace F = CameraFeatures;
    m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, F::kExposureMinMs);
    m_features.addInteger(F::Gain, 0, F::kGainMax, 0);
    m_features.addInteger(F::Sharpness, 0, F::kSharpnessMax, 0);
    m_features.addInteger(F::Contrast, 0, F::kContrastMax, 0);
    m_features.addInteger(F::Gamma, 0, F::kGammaMax, 0);
    m_features.addBoolean(F::WideDynamicRange, false);
    m_features.addBoolean(F::MirrorHorizontal, false);
    m_features.addBoolean(F::MirrorVertical, false);
    m_features.addInteger(F::CaptureSpeed, 0, F::kCaptureSpeedMax, 0);
    m_features.addBoolean(F::ExternalTrigger, false);
    // The software trigger is the only feature with an action, and it reports success even when no
    // picture could be loaded.
    m_features.addCommand(F::SoftwareTrigger, [this](const QVariant&) { return loadNextPicture(); });
}

bool SimulateCamera::open() {
    allocateFrame(kDefaultWidth, kDefaultHeight, m_colorMode);
    return true;
}

void SimulateCamera::setColorMode(bool on) {
    QMutexLocker lock(&m_frameMutex);
    setFrameLength(kDefaultWidth, kDefaultHeight, on);
    // An allocated frame is resized to the new length and blanked, so fetchImage never copies a
    // frame of the old depth; an unopened camera keeps its empty frame.
    if (!m_frame.empty()) m_frame.assign(m_frameBytes, 0);
}

void SimulateCamera::imageSize(int* width, int* height) {
    if (width) *width = kDefaultWidth;
    if (height) *height = kDefaultHeight;
}

QString SimulateCamera::nextFileName() const {
    // For example, index 1 with counter 0 gives "cammer25/template0.bmp".
    return QStringLiteral("cammer%1/template%2.bmp").arg(10 * m_info.index + 15).arg(m_imageCounter);
}

bool SimulateCamera::loadNextPicture() {
    const QString name = nextFileName();
    // The counter flips before loading, so a missing or wrongly sized file does not stop the next
    // trigger from trying the other file.
    m_imageCounter = m_imageCounter == 0 ? 1 : 0;

    QImage image(name);
    if (image.isNull()) {
        qInfo() << "simulated camera" << m_info.index << ": no picture" << name;
        // The previous frame stays as it was, and the command still succeeds.
        return true;
    }
    if (image.width() != kDefaultWidth || image.height() != kDefaultHeight) {
        qWarning() << "simulated camera" << m_info.index << ":" << name << "is" << image.width() << "x"
                   << image.height() << ", not" << kDefaultWidth << "x" << kDefaultHeight << "; ignored";
        return true;
    }
    // A file whose depth does not match the colour mode is converted rather than read beyond
    // its pixel data or shown as bytes of the wrong meaning.
    const QImage frame = image.convertToFormat(m_colorMode ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    // The copy goes row by row because QImage pads each scan line to 32 bits, so a grey row of a
    // width that is not a multiple of 4 is longer in the image than in the frame.
    const size_t rowBytes = size_t(kDefaultWidth) * (m_colorMode ? 4u : 1u);
    QMutexLocker lock(&m_frameMutex);
    // A trigger before open, or after a colour change, finds the frame missing or of the wrong
    // length and sizes it first.
    if (m_frame.size() != m_frameBytes) m_frame.assign(m_frameBytes, 0);
    for (int y = 0; y < kDefaultHeight; ++y)
        std::memcpy(m_frame.data() + size_t(y) * rowBytes, frame.constScanLine(y), rowBytes);
    return true;
}

bool SimulateCamera::fetchImage(uint8_t* destination) {
    QMutexLocker lock(&m_frameMutex);
    // The destination must hold m_frame.size() bytes; with no destination or no frame nothing is
    // copied, but the flag is still read and cleared.
    if (destination && !m_frame.empty()) std::memcpy(destination, m_frame.data(), m_frame.size());
    const bool fresh = m_newFrame.load() != 0;
    m_newFrame = 0;
    return fresh;
}

}  // namespace mm
