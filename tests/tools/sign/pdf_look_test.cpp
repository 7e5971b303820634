// A visible signature in a new field, as two independent readers draw it
// (poppler's pdftoppm and mupdf's mutool draw, compared pixel by pixel with
// the page before): it shows in a form that asks readers to make its
// fields' appearances (/NeedAppearances), it reads upright on a page shown
// turned, and a second one never lands on the first.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/page_pixels.h"
#include "tests/tools/sign/pdf_tool_fixture.h"

namespace {

using qs_test::GrayImage;
using qs_test::PixelRegion;
using qs_test::Renderer;

// Boxes that differ from their upright look this much or more are drawn
// otherwise: a box turned, mirrored or squeezed differs by more than 1. The
// same box drawn on a turned page differs in anti-aliasing alone (mupdf:
// below 0.4).
constexpr double kSameLook = 0.6;

struct Page {
    const char* name;
    std::string pdf;
};
void PrintTo(const Page& p, std::ostream* out) { *out << p.name; }

std::string Describe(const PixelRegion& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The two boxes of a document signed twice, where and as a reader draws them.
struct Boxes {
    PixelRegion first_at, second_at;
    GrayImage first, second;
};

class PdfLookTest : public qs_test::PdfSignTest, public testing::WithParamInterface<Page> {
protected:
    void SetUp() override {
        qs_test::PdfSignTest::SetUp();
        if (IsSkipped()) return;
        for (const Renderer renderer : {Renderer::kPoppler, Renderer::kMupdf}) {
            if (const auto missing = qs_test::RendererMissing(renderer)) GTEST_SKIP() << *missing;
        }
        AddSigner();
        // No time in the box, so that every box of these signatures looks alike.
        setup_.WriteSampleConfig("signer_name=Jane Doe\nlocation=Berlin\ndate=0\n");
    }

    // Signs `pdf` visibly, then the result again; each box is what changed
    // on the first page.
    void SignTwice(const std::string& name, const std::string& pdf) {
        const std::string in = setup_.WriteDocument(name + ".pdf", pdf);
        ASSERT_EQ(Sign({"--pdf", in, "--visible", "--output", Path(name + "-1.pdf")}).status, 0);
        ASSERT_EQ(Sign({"--pdf", Path(name + "-1.pdf"), "--visible", "--output", Path(name + "-2.pdf")}).status, 0);
        ExpectVerified(Path(name + "-2.pdf"), 2);
    }

    Boxes Draw(Renderer renderer, const std::string& name) {
        std::string error;
        const auto before = qs_test::RenderPage(renderer, Path(name + ".pdf"), 1, error);
        const auto once = qs_test::RenderPage(renderer, Path(name + "-1.pdf"), 1, error);
        const auto twice = qs_test::RenderPage(renderer, Path(name + "-2.pdf"), 1, error);
        EXPECT_TRUE(before && once && twice) << error;
        if (!before || !once || !twice) return {};
        Boxes boxes;
        boxes.first_at = qs_test::Changed(*before, *once);
        boxes.second_at = qs_test::Changed(*once, *twice);
        boxes.first = qs_test::Crop(*twice, boxes.first_at);
        boxes.second = qs_test::Crop(*twice, boxes.second_at);
        return boxes;
    }
};

// Each box is drawn as on a plain page (the reference), and the second
// apart from the first.
TEST_P(PdfLookTest, BoxShowsUprightAndApartInBothReaders) {
    SignTwice("plain", qs_test::MakePdf({}));
    SignTwice("page", GetParam().pdf);
    for (const Renderer renderer : {Renderer::kPoppler, Renderer::kMupdf}) {
        SCOPED_TRACE(qs_test::RendererName(renderer));
        const Boxes upright = Draw(renderer, "plain");
        const Boxes boxes = Draw(renderer, "page");
        ASSERT_FALSE(upright.first_at.Empty() || upright.second_at.Empty()) << "no box on a plain page";
        ASSERT_FALSE(boxes.first_at.Empty()) << "the first box is not drawn";
        ASSERT_FALSE(boxes.second_at.Empty()) << "the second box is not drawn";
        EXPECT_FALSE(boxes.second_at.Overlaps(boxes.first_at))
            << "the second box (" << Describe(boxes.second_at) << ") is drawn over the first ("
            << Describe(boxes.first_at) << ")";
        EXPECT_LT(qs_test::InkDifference(boxes.first, upright.first), kSameLook)
            << "the first box (" << Describe(boxes.first_at) << ") is not drawn as upright ("
            << Describe(upright.first_at) << ")";
        EXPECT_LT(qs_test::InkDifference(boxes.second, upright.second), kSameLook)
            << "the second box (" << Describe(boxes.second_at) << ") is not drawn as upright ("
            << Describe(upright.second_at) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    PdfLook, PdfLookTest,
    testing::Values(Page{"NeedAppearancesForm", qs_test::MakePdfFromJson(QS_PREPARED_FORM_JSON)},
                    // A form that pdfTeX made with hyperref: /NeedAppearances true, fields without appearances.
                    Page{"HyperrefForm", qs_test::ReadFile(QS_HYPERREF_FORM_PDF)},
                    Page{"Turned90", qs_test::MakePdf({.rotate = 90})},
                    Page{"Turned180", qs_test::MakePdf({.rotate = 180})},
                    Page{"Turned270", qs_test::MakePdf({.xref = qs_test::Xref::kStreams, .rotate = 270})}),
    [](const testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

}  // namespace
