/*
 * Brings each camera frame into template 0's geometry in two steps, keeping every result in member
 * buffers. The first is a feature homography (findHomography, then warpPerspective). The second is
 * a target shift with an optional turn (takeMatch, then shiftImage or shiftAndTurn). correct
 * either runs the steps in turn, with correctPosition reading whatever correctMotion left in
 * m_motionOut, or uses correctBoth, which warps only the search area for the search and then
 * samples the frame once with the combined transform. Each step first resets its half of
 * m_outcome. A step that changes nothing points its output header at its input.
 */
#include "inspection/ImageCorrector.h"

#include <QtGlobal>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstring>

namespace mm {

namespace {

// The canvas a turned image is placed on: its side is the longer image side times this, so that
// a turn about the image centre by any angle keeps the whole image.
constexpr double kTurnCanvasFactor = 1.414;

}  // namespace

// Width and height are clamped at zero for the buffers only; the locator and aligner get them as
// passed. The output headers start out sharing the zeroed buffers, so motionCorrected() and
// corrected() are images before any frame.
ImageCorrector::ImageCorrector(int camera, int width, int height)
    : m_camera(camera),
      m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_targets(camera, width, height),
      m_features(camera, width, height),
      m_raw(cv::Mat::zeros(m_height, m_width, CV_8UC1)),
      m_motion(cv::Mat::zeros(m_height, m_width, CV_8UC1)),
      m_corrected(cv::Mat::zeros(m_height, m_width, CV_8UC1)),
      m_motionOut(m_motion),
      m_correctedOut(m_corrected) {}

void ImageCorrector::prepareTarget(int d, const std::vector<RegionInput>& regions,
                                   const cv::Mat& template0, const InspectionSettings& settings) {
    m_targets.prepare(d, regions, template0, settings);
}

void ImageCorrector::prepareFeatureReference(int d, const std::vector<RegionInput>& regions,
                                             const cv::Mat& template0,
                                             const InspectionSettings& settings) {
    m_features.prepare(d, regions, template0, settings);
}

// Rows whose source row lies outside the image, or with no column overlap (|dx| >= w), are zeroed
// whole; otherwise the edges are zeroed and the middle is one memcpy. Example, w = 10: dx = 3
// gives a = 3, b = 10, output 0..2 zero and 3..9 from source 0..6; dx = -4 gives a = 0, b = 6,
// output 0..5 from source 4..9 and 6..9 zero. out is written row by row from source rows, so the
// two are expected to be different buffers.
void ImageCorrector::shiftImage(const cv::Mat& source, cv::Mat& out, int dx, int dy) {
    out.create(source.size(), source.type());
    const int w = source.cols;
    const int h = source.rows;
    const size_t px = source.elemSize();
    // Output columns [a, b) come from source columns [a - dx, b - dx).
    const int a = std::clamp(dx, 0, w);
    const int b = std::clamp(w + dx, 0, w);
    for (int y = 0; y < h; ++y) {
        uchar* o = out.ptr<uchar>(y);
        const int sy = y - dy;
        if (sy < 0 || sy >= h || b <= a) {
            std::memset(o, 0, size_t(w) * px);
            continue;
        }
        std::memset(o, 0, size_t(a) * px);
        std::memcpy(o + size_t(a) * px, source.ptr<uchar>(sy) + size_t(a - dx) * px,
                    size_t(b - a) * px);
        std::memset(o + size_t(b) * px, 0, size_t(w - b) * px);
    }
}

// Example for 640 x 480: side = int(640 * 1.414) = 904, padX = 132, padY = 212, so the image sits
// at (132 + dx, 212 + dy) on a 904 x 904 canvas. When the move pushes it wholly off the canvas,
// the result is all zero without a warp.
void ImageCorrector::shiftAndTurn(const cv::Mat& source, cv::Mat& out, int dx, int dy,
                                  double angle, cv::Point centre) {
    const int w = source.cols;
    const int h = source.rows;
    const int side = int(std::max(w, h) * kTurnCanvasFactor);
    const int padX = (side - w) / 2;
    const int padY = (side - h) / 2;
    // The moved image on the canvas; what the move pushes off the canvas is lost.
    const cv::Rect canvas(0, 0, w + 2 * padX, h + 2 * padY);
    const cv::Rect placed(padX + dx, padY + dy, w, h);
    const cv::Rect kept = placed & canvas;
    out.create(source.size(), source.type());
    if (kept.empty()) {
        out.setTo(0);
        return;
    }
    const cv::Mat turn = cv::getRotationMatrix2D(
        cv::Point2f(float(padX + centre.x), float(padY + centre.y)), angle, 1.0);
    // The inverse map and its fixed-point sample positions exactly as cv::warpAffine computes
    // them for the whole canvas, but only for the window at (padX, padY): the output equals the
    // canvas warp cut to the window, bit for bit, at the cost of the window alone.
    double m[6];
    // m is inverted in place so it maps a canvas position to its source position; a zero
    // determinant leaves an all-zero map that samples canvas (0, 0) everywhere.
    for (int i = 0; i < 6; ++i) m[i] = turn.at<double>(i / 3, i % 3);
    double det = m[0] * m[4] - m[1] * m[3];
    det = det != 0 ? 1.0 / det : 0.0;
    const double a11 = m[4] * det, a22 = m[0] * det;
    m[0] = a11;
    m[1] *= -det;
    m[3] *= -det;
    m[4] = a22;
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;
    // With cv::INTER_BITS = 5: kAbBits = 10, kAbScale = 1024, kRoundDelta = 1024 / 32 / 2 = 16,
    // half a 1/32-pixel step, so the shift by 5 rounds to the nearest 1/32 pixel.
    constexpr int kAbBits = std::max(10, int(cv::INTER_BITS));
    constexpr int kAbScale = 1 << kAbBits;
    constexpr int kRoundDelta = kAbScale / cv::INTER_TAB_SIZE / 2;
    std::vector<int> adelta(static_cast<size_t>(w)), bdelta(static_cast<size_t>(w));
    for (int u = 0; u < w; ++u) {
        adelta[size_t(u)] = cv::saturate_cast<int>(m[0] * (u + padX) * kAbScale);
        bdelta[size_t(u)] = cv::saturate_cast<int>(m[3] * (u + padX) * kAbScale);
    }
    // Canvas positions become positions in the kept part of the source by whole pixels, which
    // leaves the interpolation weights as they are.
    const cv::Mat roi = source(kept - placed.tl());
    // Maps are built and remapped 32 rows at a time, so the map buffers stay 32 rows high for any
    // image height.
    constexpr int kBand = 32;
    cv::Mat xy(kBand, w, CV_16SC2), weights(kBand, w, CV_16UC1);
    for (int v0 = 0; v0 < h; v0 += kBand) {
        const int rows = std::min(kBand, h - v0);
        for (int r = 0; r < rows; ++r) {
            const int y = v0 + r + padY;
            const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kAbScale) + kRoundDelta;
            const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kAbScale) + kRoundDelta;
            short* pos = xy.ptr<short>(r);
            ushort* a = weights.ptr<ushort>(r);
            for (int u = 0; u < w; ++u) {
                // X and Y are in 1/32 pixel. The integer part, moved into roi coordinates by
                // subtracting kept's corner, is the sample position, and the two fractions index
                // remap's table as fy * 32 + fx. Positions outside roi, including canvas the move
                // emptied, read the zero border.
                const int X = (x0 + adelta[size_t(u)]) >> (kAbBits - cv::INTER_BITS);
                const int Y = (y0 + bdelta[size_t(u)]) >> (kAbBits - cv::INTER_BITS);
                pos[2 * u] = cv::saturate_cast<short>((X >> cv::INTER_BITS) - kept.x);
                pos[2 * u + 1] = cv::saturate_cast<short>((Y >> cv::INTER_BITS) - kept.y);
                a[u] = ushort((Y & (cv::INTER_TAB_SIZE - 1)) * cv::INTER_TAB_SIZE +
                              (X & (cv::INTER_TAB_SIZE - 1)));
            }
        }
        cv::Mat band = out.rowRange(v0, v0 + rows);
        cv::remap(roi, band, xy.rowRange(0, rows), weights.rowRange(0, rows), cv::INTER_LINEAR,
                  cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
}

// Both steps write m_motion and m_corrected while reading their input, so such a frame is copied
// first; m_raw and other frames are used as they are.
const cv::Mat& ImageCorrector::input(const cv::Mat& raw) {
    if (raw.data && (raw.data == m_motion.data || raw.data == m_corrected.data)) {
        raw.copyTo(m_rawCopy);
        return m_rawCopy;
    }
    return raw;
}

// A false return leaves featureApplied false; when a found homography is refused, it stays in the
// outcome with the reason in featureNote.
bool ImageCorrector::findHomography(int d, const cv::Mat& input, const InspectionSettings& settings) {
    m_outcome.detection = d;
    m_outcome.featureOn = settings.angleCorrect;
    m_outcome.featureApplied = false;
    m_outcome.alignment = Alignment();
    m_outcome.featureNote.clear();
    if (!settings.angleCorrect) return false;
    m_outcome.alignment = m_features.align(d, input);
    const cv::Mat& h = m_outcome.alignment.homography;
    QString why;
    if (h.empty()) {
        m_outcome.featureNote = m_outcome.alignment.note;
        return false;
    }
    if (!FeatureAligner::plausibleHomography(h, input.cols, input.rows, &why)) {
        m_outcome.featureNote = QStringLiteral("homography not applied: %1").arg(why);
        qWarning("Angle correction: camera %d detection %d: %s; the raw image is used", m_camera,
                 d, qPrintable(m_outcome.featureNote));
        return false;
    }
    return true;
}

const cv::Mat& ImageCorrector::correctMotion(int d, const cv::Mat& raw,
                                             const InspectionSettings& settings) {
    const cv::Mat& in = input(raw);
    if (!findHomography(d, in, settings)) {
        m_motionOut = in;
        return m_motionOut;
    }
    cv::warpPerspective(in, m_motion, m_outcome.alignment.homography, in.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    m_outcome.featureApplied = true;
    m_motionOut = m_motion;
    return m_motionOut;
}

QString ImageCorrector::whyNoTarget(int d, const InspectionSettings& settings) const {
    if (settings.colorAsMono) return QStringLiteral("colour camera: no target");
    if (d < 0 || d >= kMaxDetections || m_targets.note(d).isEmpty())
        return QStringLiteral("no target prepared");
    return m_targets.note(d);
}

void ImageCorrector::clearTargetOutcome(const InspectionSettings& settings) {
    m_outcome.targetOn = settings.motionCorrect;
    m_outcome.targetApplied = false;
    m_outcome.match = TargetMatch();
    m_outcome.shift = cv::Point();
    m_outcome.turned = false;
    m_outcome.targetNote.clear();
}

// match.position is relative to the search rectangle, so its corner is added back. Example: centre
// (300, 200), search at (250, 150), position (40, 60): target at (290, 210), shift (10, -10).
bool ImageCorrector::takeMatch(int d) {
    if (!m_outcome.match.found) {
        m_outcome.targetNote =
            QStringLiteral("target not found (score %1)").arg(double(m_outcome.match.score), 0, 'f', 3);
        return false;
    }
    const cv::Point centre = m_targets.targetCenter(d);
    const cv::Rect search = m_targets.searchRect(d);
    m_outcome.shift = cv::Point(centre.x - m_outcome.match.position.x - search.x,
                                centre.y - m_outcome.match.position.y - search.y);
    m_outcome.targetApplied = true;
    return true;
}

// Reads m_motionOut, so correctMotion or correctBoth must have run on the same frame first. When
// the target is off, unprepared or not found, corrected() shares the motion-corrected picture.
const cv::Mat& ImageCorrector::correctPosition(int d, const InspectionSettings& settings) {
    clearTargetOutcome(settings);
    if (!settings.motionCorrect || settings.colorAsMono || !m_targets.ready(d)) {
        if (settings.motionCorrect) m_outcome.targetNote = whyNoTarget(d, settings);
        m_correctedOut = m_motionOut;
        return m_correctedOut;
    }
    m_outcome.match = m_targets.find(d, m_motionOut);
    if (!takeMatch(d)) {
        m_correctedOut = m_motionOut;
        return m_correctedOut;
    }
    const cv::Point centre = m_targets.targetCenter(d);
    const cv::Point shift = m_outcome.shift;
    if (!turns(settings)) {
        shiftImage(m_motionOut, m_corrected, shift.x, shift.y);
    } else {
        shiftAndTurn(m_motionOut, m_corrected, shift.x, shift.y, m_outcome.match.angle, centre);
        m_outcome.turned = true;
    }
    m_correctedOut = m_corrected;
    return m_correctedOut;
}

// The combined path needs a non-empty search rectangle because the search picture is warped at its
// size.
const cv::Mat& ImageCorrector::correct(int d, const cv::Mat& raw, const InspectionSettings& settings) {
    if (settings.angleCorrect && settings.motionCorrect && !settings.colorAsMono && m_targets.ready(d) &&
        !m_targets.searchRect(d).empty())
        return correctBoth(d, raw, settings);
    correctMotion(d, raw, settings);
    return correctPosition(d, settings);
}

const cv::Mat& ImageCorrector::correctBoth(int d, const cv::Mat& raw, const InspectionSettings& settings) {
    const cv::Mat& in = input(raw);
    if (!findHomography(d, in, settings)) {
        m_motionOut = in;
        return correctPosition(d, settings);
    }
    m_outcome.featureApplied = true;
    // Cleared here because only the correctPosition branch clears it otherwise.
    clearTargetOutcome(settings);
    // The target is searched only where it can be found: the search area of the picture the
    // homography makes.
    const cv::Matx33d h(m_outcome.alignment.homography);
    const cv::Rect search = m_targets.searchRect(d);
    // toSearch * h maps a frame pixel into the homography picture and moves the search corner to
    // the origin, so a warp of search.size() yields exactly that rectangle of the full picture.
    const cv::Matx33d toSearch(1, 0, -search.x, 0, 1, -search.y, 0, 0, 1);
    cv::warpPerspective(in, m_searchArea, cv::Mat(toSearch * h), search.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    m_motionOut = m_searchArea;
    m_outcome.match = m_targets.findInSearchArea(d, m_searchArea);
    if (!takeMatch(d)) {
        // Not found: the picture is judged as the homography alone makes it.
        cv::warpPerspective(in, m_motion, m_outcome.alignment.homography, in.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
        m_motionOut = m_motion;
        m_correctedOut = m_motionOut;
        return m_correctedOut;
    }
    // The move and the turn after the homography, as one transform: the picture is sampled once.
    const cv::Point shift = m_outcome.shift;
    // place moves first, then turns about the target centre as shiftAndTurn does; place * h
    // applies the homography before both.
    cv::Matx33d place(1, 0, shift.x, 0, 1, shift.y, 0, 0, 1);
    if (turns(settings)) {
        const cv::Point centre = m_targets.targetCenter(d);
        const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(float(centre.x), float(centre.y)),
                                                     m_outcome.match.angle, 1.0);
        const cv::Matx33d turn3(turn.at<double>(0, 0), turn.at<double>(0, 1), turn.at<double>(0, 2),
                                turn.at<double>(1, 0), turn.at<double>(1, 1), turn.at<double>(1, 2), 0, 0, 1);
        place = turn3 * place;
        m_outcome.turned = true;
    }
    cv::warpPerspective(in, m_corrected, cv::Mat(place * h), in.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    m_correctedOut = m_corrected;
    return m_correctedOut;
}

}  // namespace mm
