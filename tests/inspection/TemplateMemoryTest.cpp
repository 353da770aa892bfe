// Memory of one camera's template library at 1920 x 1080: a template's buffer exists while the
// template does.

#include "inspection/TemplateLibrary.h"
#include "support/TestWorkdir.h"

#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>

using namespace mm;

namespace {

class TemplateMemoryTest : public mmtest::WorkdirTest {};

}  // namespace

TEST_F(TemplateMemoryTest, MemoryFollowsTheTemplatesStoredAtFullHd)
{
    const int w = 1920, h = 1080, count = 10;
    const qint64 image = qint64(w) * h;
    for (int detections : {2, 4}) {
        TemplateLibrary library(0, w, h, detections, count, false);
        library.loadTemplates();
        // Only the first template of each detection exists (the synthetic one).
        EXPECT_EQ(qint64(library.allocatedBytes()), image * detections) << detections;
        const cv::Mat picture(h, w, CV_8UC1, cv::Scalar(90));
        for (int k = 0; k < 4; ++k) ASSERT_EQ(library.addTemplate(0, picture), TemplateLibrary::Added);
        EXPECT_EQ(qint64(library.allocatedBytes()), image * (detections + 4));
        EXPECT_EQ(cv::countNonZero(library.templateImage(0, 2) != 90), 0) << "a stored template is whole";
        library.currentTemplate = 2;
        ASSERT_EQ(library.deleteCurrentTemplate(0), TemplateLibrary::Deleted);
        EXPECT_EQ(qint64(library.allocatedBytes()), image * (detections + 3)) << "a deleted template gives its memory back";
        // The next start loads what the files hold, no more.
        TemplateLibrary again(0, w, h, detections, count, false);
        again.loadTemplates();
        EXPECT_EQ(again.templateTotal(0), 4);
        EXPECT_EQ(qint64(again.allocatedBytes()), image * (detections + 3));
        library.deleteAllTemplates();
        EXPECT_EQ(qint64(library.allocatedBytes()), image * detections);
    }
}
