// Signing the empty signature field that a document's author prepared, in a
// form that qpdf makes from its JSON form (prepared_form.json): "Approval"
// on page 1, "parties.witness" on page 2, which is shown turned by /Rotate
// 90, a text field "Remark", and /NeedAppearances true.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/page_pixels.h"
#include "tests/tools/sign/pdf_tool_fixture.h"

namespace {

using qs_test::Contains;
using qs_test::PixelRegion;
using qs_test::ProgramRun;
using qs_test::Renderer;

class PreparedFieldTest : public qs_test::PdfSignTest {
protected:
    std::string Form() {
        return setup_.WriteDocument("form.pdf", qs_test::MakePdfFromJson(QS_PREPARED_FORM_JSON));
    }
};

// The field is signed where it is: no new field, its rectangle kept; the
// list shows it signed, and the other field can still be signed after it.
TEST_F(PreparedFieldTest, SignsTheFieldInPlaceAndListsItSigned) {
    AddSigner();
    const std::string in = Form();
    ProgramRun list = qs_test::SignTool({"--list-fields", in});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.output, "Signature fields of " + in + ":\n  page 1   empty   Approval\n  page 2   empty   "
                                                          "parties.witness\n");

    const std::string once = Path("once.pdf");
    ProgramRun run = Sign({"--pdf", in, "--field", "Approval", "--output", once});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectVerified(once, 1);
    EXPECT_TRUE(Contains(qs_test::Pdfsig(once).output, "Signature Field Name: Approval"));
    EXPECT_EQ(qs_test::ReadForm(once).field_names, (std::vector<std::string>{"Approval", "Remark", "parties"}));
    const std::vector<qs_test::SignatureField> signed_fields = qs_test::SignatureFields(once);
    ASSERT_EQ(signed_fields.size(), 1u);
    EXPECT_EQ(signed_fields[0].field_name, "Approval");
    EXPECT_EQ(signed_fields[0].width, 240);
    EXPECT_EQ(signed_fields[0].height, 60);
    list = qs_test::SignTool({"--list-fields", once});
    EXPECT_TRUE(Contains(list.output, "  page 1   signed  Approval\n")) << list.output;

    const std::string twice = Path("twice.pdf");
    run = Sign({"--pdf", once, "--field", "parties.witness", "--output", twice});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectVerified(twice, 2);
    const ProgramRun sig = qs_test::Pdfsig(twice);
    EXPECT_TRUE(Contains(sig.output, "Signature Field Name: parties.witness")) << sig.output;
}

struct FieldRefusal {
    const char* name;
    const char* field;
    std::vector<std::string> says;
};
void PrintTo(const FieldRefusal& r, std::ostream* out) { *out << r.name; }

class PreparedFieldRefusals : public PreparedFieldTest, public testing::WithParamInterface<FieldRefusal> {};

// A field that cannot be signed is refused before the broker starts, and
// the message names the signature fields the document has.
TEST_P(PreparedFieldRefusals, NameTheFieldsThereAre) {
    AddSigner();
    const FieldRefusal& c = GetParam();
    std::string in = Form();
    if (std::string(c.field) == "Approval") {  // signed already
        ASSERT_EQ(Sign({"--pdf", in, "--field", "Approval", "--output", Path("signed.pdf")}).status, 0);
        in = Path("signed.pdf");
    }
    const ProgramRun run = qs_test::SignTool({"--pdf", in, "--field", c.field, "--output", Path("out.pdf")});
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& piece : c.says) {
        EXPECT_TRUE(Contains(run.output, piece)) << "missing \"" << piece << "\" in:\n" << run.output;
    }
    EXPECT_TRUE(Contains(run.output, "“parties.witness” (page 2, empty)")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Starting the broker")) << run.output;
    EXPECT_FALSE(qs_test::PathExists(Path("out.pdf")));
}

INSTANTIATE_TEST_SUITE_P(
    PdfField, PreparedFieldRefusals,
    testing::Values(FieldRefusal{"Missing", "Nope", {"has no field named “Nope”", "“Approval” (page 1, empty)"}},
                    FieldRefusal{"TextField", "Remark", {"“Remark” is a text field, not a signature field"}},
                    FieldRefusal{"GroupOfFields", "parties", {"“parties” holds other fields"}},
                    FieldRefusal{"SignedAlready", "Approval",
                                 {"“Approval” is signed already", "“Approval” (page 1, signed)"}}),
    [](const testing::TestParamInfo<FieldRefusal>& info) { return std::string(info.param.name); });

// In a run of several PDFs, --field is looked for in each: the form is
// signed in its field, and a PDF without it is that document's own failure.
// --list-fields lists each file.
TEST_F(PreparedFieldTest, EachPdfOfARunIsSignedInTheNamedFieldOrNamedAsWithoutIt) {
    AddSigner();
    const std::string form = Form();
    const std::string plain = setup_.WriteDocument("plain.pdf", qs_test::MakePdf({}));
    const ProgramRun list = qs_test::SignTool({"--list-fields", form, plain});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_TRUE(Contains(list.output, "Signature fields of " + form + ":\n  page 1   empty   Approval\n"))
        << list.output;
    EXPECT_TRUE(Contains(list.output, plain + " has no signature fields.\n")) << list.output;

    const ProgramRun run = qs_test::SignTool({"--pdf", plain, form, "--field", "Approval"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "cannot sign " + plain + " in that field")) << run.output;
    EXPECT_TRUE(Contains(run.output, "1 signed, 1 failed: " + plain)) << run.output;
    EXPECT_FALSE(qs_test::PathExists(Path("plain-signed.pdf")));
    ExpectVerified(Path("form-signed.pdf"), 1);
    EXPECT_TRUE(Contains(qs_test::Pdfsig(Path("form-signed.pdf")).output, "Signature Field Name: Approval"));
}

// The pixels of a rectangle given in points on the page as shown, at 72 dpi.
PixelRegion Shown(int left, int bottom, int right, int top, int shown_height) {
    return PixelRegion{left, shown_height - top, right, shown_height - bottom};
}

// --visible draws into the field's own rectangle, in both renderers: on the
// turned page 2 the box reads as on page 1, whose field has the same size
// as shown (the drawings differ in anti-aliasing alone; see pdf_look_test).
TEST_F(PreparedFieldTest, VisibleSignatureFillsTheFieldUpright) {
    for (const Renderer renderer : {Renderer::kPoppler, Renderer::kMupdf}) {
        if (const auto missing = qs_test::RendererMissing(renderer)) GTEST_SKIP() << *missing;
    }
    AddSigner();
    setup_.WriteSampleConfig("signer_name=Jane Doe\nlocation=Berlin\ndate=0\n");
    const std::string in = Form();
    const std::string once = Path("once.pdf");
    const std::string twice = Path("twice.pdf");
    ASSERT_EQ(Sign({"--pdf", in, "--field", "Approval", "--visible", "--output", once}).status, 0);
    ASSERT_EQ(Sign({"--pdf", once, "--field", "parties.witness", "--visible", "--output", twice}).status, 0);
    ExpectVerified(twice, 2);

    struct Case {
        int page;
        std::string before, after;
        PixelRegion field;  // as shown: page 1 is 612 x 792, page 2 turned is 792 x 612
    };
    const Case cases[] = {{1, in, once, Shown(300, 100, 540, 160, 792)},
                          {2, once, twice, Shown(400, 50, 640, 110, 612)}};
    for (const Renderer renderer : {Renderer::kPoppler, Renderer::kMupdf}) {
        std::vector<qs_test::GrayImage> boxes;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(qs_test::RendererName(renderer)) + ", page " + std::to_string(c.page));
            std::string error;
            const auto before = qs_test::RenderPage(renderer, c.before, c.page, error);
            const auto after = qs_test::RenderPage(renderer, c.after, c.page, error);
            ASSERT_TRUE(before && after) << error;
            const PixelRegion changed = qs_test::Changed(*before, *after);
            ASSERT_FALSE(changed.Empty()) << "no box drawn";
            EXPECT_TRUE(c.field.Holds(changed, 1))
                << "drawn at " << changed.left << "," << changed.top << " to " << changed.right << ","
                << changed.bottom;
            boxes.push_back(qs_test::Crop(*after, c.field));
        }
        EXPECT_LT(qs_test::InkDifference(boxes[0], boxes[1]), 0.6)
            << qs_test::RendererName(renderer) << ": the box on the turned page does not read as on the plain one";
    }
}

}  // namespace
