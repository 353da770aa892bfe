/*
 * Draws synthetic mold pictures in layers and writes them as PNG sets. drawMoldImage paints the
 * steel plate first, then the cavity, then, for scenes with a part, a mask from partMask coloured
 * by drawPart, so each layer overwrites the one before it. cavityRect holds the cavity geometry in
 * one place, and the cavity, part mask, ribs and tilted part all use it. writeDemoSet draws every
 * scene of demoPictures for cameras 0 and 1. The grain comes from a generator seeded per camera,
 * so repeated calls with the same size give identical pixels.
 */
#include "tools/demo-images/DemoImages.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace mm::demo {

namespace {

// Rounds a fraction of an extent to the nearest pixel. For example, 0.04 of 1080 is 43.2, which
// gives 43, and 0.06 of 1080 is 64.8, which gives 65.
int scaled(double fraction, int extent) { return int(fraction * extent + 0.5); }

// Machined steel: a soft vertical light fall-off and fine grain, the same every time.
void drawSteel(cv::Mat& img, int camera) {
    const int w = img.cols, h = img.rows;
    for (int y = 0; y < h; ++y) {
        // The shade peaks where the row sits at 40% of the height, at 148. At the top it is about
        // 118+30*cos(0.88), roughly 137, and at the bottom about 125. Camera 1 is 6 levels
        // brighter, and the blue channel sits 6 above red in BGR order.
        const double shade = 118 + 30 * std::cos((double(y) / h - 0.4) * 2.2) + camera * 6;
        img.row(y).setTo(cv::Scalar(shade + 6, shade + 3, shade));
    }
    cv::Mat grain(img.size(), CV_8UC1);
    // The seed depends on the camera, so each camera gets a fixed grain that differs from the
    // other's.
    cv::RNG rng(1234 + camera);
    rng.fill(grain, cv::RNG::NORMAL, 128, 9);
    // The normal noise has mean 128 and spread 9, and the 3x3 blur makes the grain coarser than
    // single pixels.
    cv::GaussianBlur(grain, grain, cv::Size(3, 3), 0);
    cv::Mat grain3;
    cv::cvtColor(grain, grain3, cv::COLOR_GRAY2BGR);
    // Subtracting 128 centres the grain on zero before it is added. The 8-bit sums saturate at 0
    // and 255.
    cv::addWeighted(img, 1.0, grain3, 1.0, -128, img);
    // Parting line and the plate edges.
    const cv::Scalar edge(70, 70, 72);
    // The rectangle is inset 4% on the left and 6% at the top and spans 92% and 88%, so opposite
    // sides get equal margins. Its width grows with the picture but is never below 2.
    cv::rectangle(img, cv::Rect(scaled(0.04, w), scaled(0.06, h), scaled(0.92, w), scaled(0.88, h)), edge,
                  std::max(2, w / 400), cv::LINE_AA);
    // Guide pillars at the corners and the bolts between them.
    const int pillar = std::max(6, w / 30);
    // One pillar goes at each corner (9%/91% across, 14%/86% down), drawn as a light disc with a
    // dark rim and a dark centre.
    for (double fx : {0.09, 0.91})
        for (double fy : {0.14, 0.86}) {
            const cv::Point c(scaled(fx, w), scaled(fy, h));
            cv::circle(img, c, pillar, cv::Scalar(185, 185, 190), cv::FILLED, cv::LINE_AA);
            cv::circle(img, c, pillar, cv::Scalar(60, 60, 60), std::max(1, w / 640), cv::LINE_AA);
            cv::circle(img, c, pillar / 3, cv::Scalar(90, 90, 95), cv::FILLED, cv::LINE_AA);
        }
    // Four bolts sit on the top and bottom bands at 30% and 70% of the width.
    for (double fx : {0.30, 0.70})
        for (double fy : {0.12, 0.88})
            cv::circle(img, cv::Point(scaled(fx, w), scaled(fy, h)), std::max(3, w / 90), cv::Scalar(50, 50, 52),
                       cv::FILLED, cv::LINE_AA);
}

// The cavity: a recess darker than the plate, with ejector pins on its floor.
void drawCavity(cv::Mat& img, int camera) {
    // Camera 0 gets a rectangular cavity, and camera 1 an ellipse inscribed in its rectangle.
    const cv::Rect cav = cavityRect(camera, img.size());
    const int r = std::max(4, cav.width / 12);
    cv::Mat mask = cv::Mat::zeros(img.size(), CV_8UC1);
    if (camera == 0) {
        cv::rectangle(mask, cav, 255, cv::FILLED);
    } else {
        cv::ellipse(mask, (cav.tl() + cav.br()) / 2, cav.size() / 2, 0, 0, 360, 255, cv::FILLED, cv::LINE_AA);
    }
    img.setTo(cv::Scalar(78, 80, 84), mask);
    std::vector<std::vector<cv::Point>> outline;
    // The rim is traced from the mask, so it follows either shape.
    cv::findContours(mask, outline, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::drawContours(img, outline, -1, cv::Scalar(40, 40, 42), std::max(2, img.cols / 300), cv::LINE_AA);
    for (int i = 0; i < 4; ++i) {
        // The index picks the quarter points: 0 is (1/4,1/4), 1 is (3/4,1/4), 2 is (1/4,3/4) and 3
        // is (3/4,3/4). For camera 0 at 1920x1080 the cavity is 768 wide, so r is 64 and each pin
        // has radius 21.
        const cv::Point pin(cav.x + cav.width * (i % 2 == 0 ? 1 : 3) / 4, cav.y + cav.height * (i < 2 ? 1 : 3) / 4);
        cv::circle(img, pin, std::max(2, r / 3), cv::Scalar(150, 150, 155), cv::FILLED, cv::LINE_AA);
        cv::circle(img, pin, std::max(2, r / 3), cv::Scalar(55, 55, 58), 1, cv::LINE_AA);
    }
}

// The moulded part as a filled shape; with a short shot the far end of the flow path stays empty.
cv::Mat partMask(int camera, cv::Size size, bool shortShot) {
    const cv::Rect cav = cavityRect(camera, size);
    // The part is inset 5% inside the cavity at 90% of its size. For example, cavity
    // (576,324,768,432) gives part (614,345,691,388).
    const cv::Rect part(cav.x + cav.width / 20, cav.y + cav.height / 20, cav.width * 9 / 10, cav.height * 9 / 10);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    if (camera == 0) {
        cv::rectangle(mask, part, 255, cv::FILLED);
    } else {
        cv::ellipse(mask, (part.tl() + part.br()) / 2, part.size() / 2, 0, 0, 360, 255, cv::FILLED, cv::LINE_AA);
    }
    if (shortShot) {
        // The melt did not reach the corner opposite the gate: a ragged unfilled region.
        std::vector<cv::Point> missing{{part.x + part.width * 6 / 10, part.y + part.height},
                                       {part.x + part.width * 7 / 10, part.y + part.height * 7 / 10},
                                       {part.x + part.width * 8 / 10, part.y + part.height * 6 / 10},
                                       {part.x + part.width * 9 / 10, part.y + part.height * 5 / 10},
                                       {part.x + part.width + 2, part.y + part.height * 4 / 10},
                                       {part.x + part.width + 2, part.y + part.height + 2}};
        // The polygon runs from the bottom edge at 60% of the width up to 40% of the height at the
        // right edge. Its last points lie 2 px past the right and bottom edges, so filling it with
        // 0 clears the whole lower right corner of the mask.
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{missing}, 0, cv::LINE_AA);
    }
    return mask;
}

void drawPart(cv::Mat& img, int camera, const cv::Mat& mask) {
    // The plastic colour differs per camera, so the two cameras' parts are told apart.
    const cv::Scalar plastic = camera == 0 ? cv::Scalar(40, 150, 230) : cv::Scalar(210, 190, 60);
    cv::Mat layer(img.size(), img.type(), plastic);
    img.setTo(plastic, mask);
    // Ribs and a gate mark give the surface some structure.
    const cv::Rect cav = cavityRect(camera, img.size());
    // Ribs and the gate mark are drawn on a copy of the whole picture and copied back only through
    // the mask. They therefore stop at the part's edge, and on a short shot the missing corner
    // keeps the cavity floor.
    cv::Mat ribs = img.clone();
    for (int i = 1; i < 4; ++i) {
        // Three ribs sit at 1/4, 1/2 and 3/4 of the cavity width and run from 1/8 to 7/8 of its
        // height, at 75% of the plastic's brightness.
        const int x = cav.x + cav.width * i / 4;
        cv::line(ribs, cv::Point(x, cav.y + cav.height / 8), cv::Point(x, cav.y + cav.height * 7 / 8),
                 plastic * 0.75, std::max(2, img.cols / 250), cv::LINE_AA);
    }
    cv::circle(ribs, (cav.tl() + cav.br()) / 2, std::max(3, cav.width / 25), plastic * 0.6, cv::FILLED, cv::LINE_AA);
    ribs.copyTo(img, mask);
    std::vector<std::vector<cv::Point>> outline;
    // The outline comes from the mask's outer contour and is drawn at half the plastic's
    // brightness.
    cv::findContours(mask.clone(), outline, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::drawContours(img, outline, -1, plastic * 0.5, std::max(1, img.cols / 500), cv::LINE_AA);
}

}  // namespace

// The list is built on the first call and the same list is returned afterwards. Its order sets
// both the order and the file names writeDemoSet uses.
const std::vector<DemoPicture>& demoPictures() {
    static const std::vector<DemoPicture> list = {
        {Scene::GoodPart, "1_good_part.png"},
        {Scene::EmptyMold, "2_empty_mold.png"},
        {Scene::ShortShot, "3_short_shot.png"},
        {Scene::PartLeftInMold, "4_part_left_in_mold.png"},
    };
    return list;
}

cv::Rect cavityRect(int camera, cv::Size size) {
    // At 1920x1080, camera 0's cavity is (576,324,768,432) and camera 1's is (672,270,576,540).
    if (camera == 0) return {scaled(0.30, size.width), scaled(0.30, size.height), scaled(0.40, size.width), scaled(0.40, size.height)};
    return {scaled(0.35, size.width), scaled(0.25, size.height), scaled(0.30, size.width), scaled(0.50, size.height)};
}

cv::Mat drawMoldImage(Scene scene, int camera, cv::Size size) {
    // Any camera other than 0 is drawn as camera 1, so shape, colour and seed take only two forms.
    camera = camera == 0 ? 0 : 1;
    cv::Mat img(size, CV_8UC3);
    drawSteel(img, camera);
    drawCavity(img, camera);
    switch (scene) {
    case Scene::EmptyMold:
        break;
    case Scene::GoodPart:
        drawPart(img, camera, partMask(camera, size, false));
        break;
    case Scene::ShortShot:
        drawPart(img, camera, partMask(camera, size, true));
        break;
    case Scene::PartLeftInMold: {
        // Ejected but caught: the part hangs tilted across the cavity edge.
        cv::Mat mask = partMask(camera, size, false);
        const cv::Rect cav = cavityRect(camera, size);
        const cv::Point2f centre(float(cav.x + cav.width / 2), float(cav.y + cav.height / 2));
        // The mask is turned 14 degrees about the cavity centre and shrunk to 85%. It is then
        // shifted 18% of the cavity width right and 12% of its height down, so it overlaps the rim
        // at the lower right.
        cv::Mat turn = cv::getRotationMatrix2D(centre, 14.0, 0.85);
        turn.at<double>(0, 2) += cav.width * 0.18;
        turn.at<double>(1, 2) += cav.height * 0.12;
        cv::Mat moved;
        cv::warpAffine(mask, moved, turn, size, cv::INTER_LINEAR);
        // Linear interpolation leaves grey pixels along the edge. Thresholding at 127 turns the
        // mask back into 0 and 255 for setTo and copyTo.
        cv::threshold(moved, moved, 127, 255, cv::THRESH_BINARY);
        drawPart(img, camera, moved);
        break;
    }
    }
    return img;
}

std::vector<std::string> writeDemoSet(const std::string& folder, cv::Size size, std::string* error) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    // Camera 0 goes to camera1 and camera 1 to camera2.
    for (int camera = 0; camera < 2; ++camera) {
        const fs::path dir = fs::path(folder) / ("camera" + std::to_string(camera + 1));
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
            // A failure returns an empty list even when the first camera's folder was already
            // written. The error text, when asked for, names the path.
            return {};
        }
        for (const DemoPicture& p : demoPictures()) {
            const fs::path file = dir / p.fileName;
            // The format follows the .png extension, and a failed encode or write ends the whole
            // set.
            if (!cv::imwrite(file.string(), drawMoldImage(p.scene, camera, size))) {
                if (error) *error = "cannot write " + file.string();
                return {};
            }
        }
        written.push_back(dir.string());
    }
    return written;
}

}  // namespace mm::demo
