// Template library on real BMP files: loading checks, adding with the replacement rule,
// resampling, deleting, and the crash-safe writing of the files.

#include "inspection/BmpIO.h"
#include "inspection/TemplateLibrary.h"
#include "support/TestWorkdir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace mm;

namespace {

// The camera format that most libraries here are built with. Files of any other size are rejected
// at load.
constexpr int W = 64;
constexpr int H = 48;

// A gray picture with a bright square at (x, 8), so that templates can be told apart.
cv::Mat picture(int x, int w = W, int h = H)
{
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(30));
    // A filled 10 x 10 square starting at column x, row 8. x = 50 still fits in W = 64.
    cv::rectangle(m, cv::Rect(x, 8, 10, 10), cv::Scalar(220), cv::FILLED);
    return m;
}

void writeGray(const QString& path, const cv::Mat& m)
{
    QDir().mkpath(QFileInfo(path).path());
    // ASSERT_TRUE inside a void helper returns only from the helper; the calling test carries on.
    ASSERT_TRUE(writeBmpAtomic(imageFromBytes(m.data, m.cols, m.rows, 1), path));
}

void setAge(const QString& path, int secondsAgo)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Backdates the file's modification time, which the replacement tests use to make one file the
    // oldest.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                              QFileDevice::FileModificationTime));
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first, so two images of different shape never reach the pixel
    // comparison.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

class TemplateLibraryTest : public mmtest::WorkdirTest {};

}  // namespace

TEST_F(TemplateLibraryTest, DirectoriesAndFilesAreOneBased)
{
    TemplateLibrary lib(0, W, H, 2, 10, false);
    // Camera 0 and detection 1 give the folder "cammer12". The file number is the slot index
    // itself.
    EXPECT_EQ(lib.templatePath(1, 3), "./cammer12/template3.bmp");
    EXPECT_EQ(TemplateLibrary::directory(7, 0), "./cammer81");
}

TEST_F(TemplateLibraryTest, LoadAcceptsOnlyIntactFilesOfTheCameraFormat)
{
    writeGray("cammer11/template0.bmp", picture(5));
    writeGray("cammer11/template1.bmp", picture(20, 32, 24));           // wrong size
    const cv::Mat colour(H, W, CV_8UC4, cv::Scalar(1, 2, 3, 0));
    QDir().mkpath("cammer11");
    // A 32-bit file in a gray library fails on depth.
    ASSERT_TRUE(writeBmpAtomic(imageFromBytes(colour.data, W, H, 4), "cammer11/template2.bmp"));  // depth
    writeGray("cammer11/template3.bmp", picture(30));
    QByteArray bytes = mmtest::readFile("cammer11/template3.bmp");
    // Dropping the last 200 bytes leaves the file shorter than its header promises.
    ASSERT_TRUE(mmtest::writeFile("cammer11/template4.bmp", bytes.left(bytes.size() - 200)));  // truncated
    QByteArray bad = bytes;
    // Bytes 10 and 11 are the low bytes of the BMP header's pixel data offset; 0xFFFF points far
    // past this small file.
    bad[10] = char(0xff);  // pixel data offset beyond the end
    bad[11] = char(0xff);
    ASSERT_TRUE(mmtest::writeFile("cammer11/template5.bmp", bad));
    ASSERT_TRUE(mmtest::writeFile("cammer11/template6.bmp", "BM not really"));
    writeGray("cammer11/template7.bmp", picture(40));

    TemplateLibrary lib(0, W, H, 2, 10, false);
    lib.loadTemplates();
    // Valid slots are 0, 3 and 7. Slots 1, 2, 4, 5 and 6 are broken in the ways written above, and
    // 8 and 9 have no file.
    const bool expected[10] = {true, false, false, true, false, false, false, true, false, false};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(lib.templateValid(0, k), expected[k]) << k;
    EXPECT_EQ(lib.templateTotal(0), 3);
    EXPECT_TRUE(same(lib.templateImage(0, 0), picture(5)));
    EXPECT_TRUE(same(lib.templateImage(0, 3), picture(30)));
    EXPECT_EQ(cv::countNonZero(lib.templateImage(0, 4)), 0);  // invalid slots are zero
}

TEST_F(TemplateLibraryTest, RowsWithPaddingLoadPixelForPixel)
{
    const cv::Mat odd = picture(3, 37, 21);  // 37 bytes per row, 40 in the file
    writeGray("cammer11/template0.bmp", odd);
    TemplateLibrary lib(0, 37, 21, 1, 3, false);
    lib.loadTemplates();
    EXPECT_TRUE(same(lib.templateImage(0, 0), odd));
}

TEST_F(TemplateLibraryTest, MissingFirstTemplateIsTheSyntheticCentrePicture)
{
    TemplateLibrary lib(1, W, H, 2, 10, false);
    lib.loadTemplates();
    EXPECT_TRUE(lib.templateValid(1, 0));
    EXPECT_EQ(lib.templateTotal(1), 1);
    cv::Mat expected = cv::Mat::zeros(H, W, CV_8UC1);
    // The white block runs from W / 4 = 16 to 3 * (W / 4) = 48 inclusive, 33 columns, and from row
    // 12 to row 36, 25 rows.
    expected(cv::Rect(W / 4, H / 4, 3 * (W / 4) - W / 4 + 1, 3 * (H / 4) - H / 4 + 1)).setTo(255);
    EXPECT_TRUE(same(lib.templateImage(1, 0), expected));
}

TEST_F(TemplateLibraryTest, ColourLibraryTakesThirtyTwoBitFiles)
{
    cv::Mat colour(H, W, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    QDir().mkpath("cammer11");
    ASSERT_TRUE(writeBmpAtomic(imageFromBytes(colour.data, W, H, 4), "cammer11/template0.bmp"));
    writeGray("cammer11/template1.bmp", picture(5));  // 8-bit in a colour library
    TemplateLibrary lib(0, W, H, 1, 4, true);
    lib.loadTemplates();
    EXPECT_EQ(lib.templateTotal(0), 1);
    const cv::Mat t = lib.templateImage(0, 0);
    ASSERT_EQ(t.type(), CV_8UC4);
    EXPECT_EQ(t.at<cv::Vec4b>(5, 5)[0], 10);
    EXPECT_EQ(t.at<cv::Vec4b>(5, 5)[2], 30);
    const cv::Mat gray = lib.inspectionTemplate(0, 0, true);
    ASSERT_EQ(gray.type(), CV_8UC1);
    EXPECT_EQ(gray.at<uchar>(5, 5), 18);  // (3061 + 12021 + 3502) / 1024
}

TEST_F(TemplateLibraryTest, AddingFillsFreeSlotsThenReplacesTheOldestFile)
{
    TemplateLibrary lib(0, W, H, 2, 10, false);
    lib.loadTemplates();
    int slot = -1;
    // Slot 0 already holds the synthetic picture, so the additions fill slots 1 to 9 in order.
    for (int k = 1; k < 10; ++k) {
        ASSERT_EQ(lib.addTemplate(0, picture(k), &slot), TemplateLibrary::Added);
        EXPECT_EQ(slot, k);
    }
    EXPECT_EQ(lib.templateTotal(0), 10);
    // This writes template0.bmp, so the file exists for setAge, which opens every slot's file.
    ASSERT_TRUE(lib.resample(0, picture(0)));
    // template0.bmp is the oldest, template6.bmp the oldest of the others.
    for (int k = 0; k < 10; ++k)
        setAge(lib.templatePath(0, k), k == 0 ? 1000 : k == 6 ? 900 : 100 + k);
    ASSERT_EQ(lib.addTemplate(0, picture(50), &slot), TemplateLibrary::Added);
    EXPECT_EQ(slot, 6);
    EXPECT_EQ(lib.templateTotal(0), 10);
    EXPECT_TRUE(same(lib.templateImage(0, 6), picture(50)));
    EXPECT_TRUE(same(lib.templateImage(0, 0), picture(0)));

    // A second library reading the files shows that the replacement reached the disk.
    TemplateLibrary reread(0, W, H, 2, 10, false);
    reread.loadTemplates();
    EXPECT_TRUE(same(reread.templateImage(0, 6), picture(50)));
}

TEST_F(TemplateLibraryTest, AStrayFileBeyondTheCountGivesItsPlaceToTheLastSlot)
{
    for (int k = 0; k < 10; ++k)
        writeGray(QStringLiteral("cammer11/template%1.bmp").arg(k), picture(k));
    writeGray("cammer11/template12.bmp", picture(12));
    for (int k = 0; k < 10; ++k)
        setAge(QStringLiteral("cammer11/template%1.bmp").arg(k), 100);
    // With all ten slots full, the oldest file is template12.bmp, numbered beyond the count. It is
    // removed and the new picture goes into the last slot, 9.
    setAge("cammer11/template12.bmp", 5000);
    TemplateLibrary lib(0, W, H, 1, 10, false);
    lib.loadTemplates();
    int slot = -1;
    ASSERT_EQ(lib.addTemplate(0, picture(44), &slot), TemplateLibrary::Added);
    EXPECT_EQ(slot, 9);
    EXPECT_FALSE(QFile::exists("cammer11/template12.bmp"));
    EXPECT_TRUE(same(lib.templateImage(0, 9), picture(44)));
}

TEST_F(TemplateLibraryTest, AddingIsRefusedWhenOnlyOneTemplateIsAllowed)
{
    TemplateLibrary lib(0, W, H, 1, 1, false);
    lib.loadTemplates();
    EXPECT_EQ(lib.addTemplate(0, picture(1)), TemplateLibrary::LimitOne);
    TemplateLibrary two(0, W, H, 1, 2, false);
    two.loadTemplates();
    // The wrong size gives BadImage. Below, detection 3 in a one-detection library gives
    // BadDetection.
    EXPECT_EQ(two.addTemplate(0, picture(1, 32, 24)), TemplateLibrary::BadImage);
    EXPECT_EQ(two.addTemplate(3, picture(1)), TemplateLibrary::BadDetection);
}

TEST_F(TemplateLibraryTest, DeletingTheCurrentTemplateNeverTouchesTheFirst)
{
    TemplateLibrary lib(0, W, H, 1, 10, false);
    lib.loadTemplates();
    // These three additions fill slots 1, 2 and 3.
    lib.addTemplate(0, picture(1));
    lib.addTemplate(0, picture(2));
    lib.addTemplate(0, picture(3));
    EXPECT_EQ(lib.deleteCurrentTemplate(0), TemplateLibrary::RefusedFirst);
    lib.currentTemplate = 2;
    lib.changed = false;
    EXPECT_EQ(lib.deleteCurrentTemplate(0), TemplateLibrary::Deleted);
    EXPECT_FALSE(lib.templateValid(0, 2));
    EXPECT_FALSE(QFile::exists(lib.templatePath(0, 2)));
    EXPECT_EQ(lib.templateTotal(0), 3);
    // Deleting slot 2 leaves slots 0, 1 and 3 valid, and the current template moves to 3.
    EXPECT_EQ(lib.currentTemplate, 3);
    EXPECT_TRUE(lib.changed);
    // the freed slot is the next one filled
    int slot = -1;
    lib.addTemplate(0, picture(9), &slot);
    EXPECT_EQ(slot, 2);
}

TEST_F(TemplateLibraryTest, DeletingAllKeepsTheFirstInMemoryUntilRestart)
{
    TemplateLibrary lib(0, W, H, 2, 10, false);
    lib.loadTemplates();
    lib.resample(0, picture(7));
    lib.addTemplate(0, picture(1));
    lib.addTemplate(1, picture(2));
    // A file matching template* without a slot number is removed by deleteAllTemplates as well.
    mmtest::writeFile("cammer11/template.old", "x");
    lib.deleteAllTemplates();
    // Each detection keeps its first template in memory, so both totals stay at 1.
    EXPECT_EQ(lib.templateTotal(0), 1);
    EXPECT_EQ(lib.templateTotal(1), 1);
    EXPECT_FALSE(lib.templateValid(0, 1));
    EXPECT_TRUE(same(lib.templateImage(0, 0), picture(7)));
    EXPECT_TRUE(QDir("cammer11").entryList({"template*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir("cammer12").entryList({"template*"}, QDir::Files).isEmpty());

    TemplateLibrary restarted(0, W, H, 2, 10, false);
    restarted.loadTemplates();
    // With no file on disk the restart falls back to the synthetic picture: white centre, black
    // corner.
    EXPECT_EQ(restarted.templateImage(0, 0).at<uchar>(H / 2, W / 2), 255);
    EXPECT_EQ(restarted.templateImage(0, 0).at<uchar>(0, 0), 0);
}

TEST_F(TemplateLibraryTest, ResamplingReplacesOnlyTheFirstTemplate)
{
    TemplateLibrary lib(0, W, H, 1, 10, false);
    lib.loadTemplates();
    lib.addTemplate(0, picture(1));
    ASSERT_TRUE(lib.resample(0, picture(33)));
    // The total stays 2 because resampling replaced slot 0 rather than adding a slot.
    EXPECT_EQ(lib.templateTotal(0), 2);
    EXPECT_TRUE(same(lib.templateImage(0, 0), picture(33)));
    QImage image;
    ASSERT_TRUE(readBmpChecked("cammer11/template0.bmp", &image));
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorTable(), grayColorTable());
    // A picture of the wrong size is refused.
    EXPECT_FALSE(lib.resample(0, picture(33, 10, 10)));
}

TEST_F(TemplateLibraryTest, AFailedWriteLeavesTheOldFileWhole)
{
    writeGray("cammer11/template0.bmp", picture(5));
    const QByteArray before = mmtest::readFile("cammer11/template0.bmp");
    // A null QImage makes the write fail, and the old file's bytes stay as they were.
    EXPECT_FALSE(writeBmpAtomic(QImage(), "cammer11/template0.bmp"));  // encoding fails halfway
    EXPECT_EQ(mmtest::readFile("cammer11/template0.bmp"), before);
    // nothing but the template is left in the folder
    EXPECT_EQ(QDir("cammer11").entryList(QDir::Files | QDir::Hidden), QStringList{"template0.bmp"});
}
