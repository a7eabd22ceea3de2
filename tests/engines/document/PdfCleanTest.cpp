/*
 * Builds PDFs that carry author names, dates and XMP packets, runs PDFTools::clean on them and
 * reads the results back with qpdf, exiftool and pdftotext. The first test follows a document
 * whose descriptions sit in PDF objects: these have to go, while the page text, the note's
 * contents and the field's name stay. The second puts a packet inside an embedded JPEG, where
 * clean leaves it and returns a notice instead. Each test works in its own TempDir, and the
 * command-line tools get the files by path.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/document/PDFTools.h"
#include "platform/pdf/QpdfFile.h"
#include "tests/engines/document/PdfFixtures.h"
#include "tests/engines/document/PdfToolFixtures.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::quoted;
using test::TempDir;

// Two pages with document attributes, a note and a form field on the first
// (each with an author or field name and a date), and an XMP packet and new
// attributes that exiftool adds as an incremental update.
fs::path makeDescribedPdf(const TempDir& dir) {
    test::makeToolPdf(dir / "drawn.pdf", {.pages = {{"Clean me"}, {"Second page"}},
                                          .metadata = {{CAIRO_PDF_METADATA_TITLE, "Salaries"},
                                                       {CAIRO_PDF_METADATA_AUTHOR, "Ana Ferreira"}}});
    const std::unique_ptr<QPDF> pdf = openQpdf(dir / "drawn.pdf");
    // Both annotations are indirect objects, so the page's array below holds references to them.
    // They use /T differently: the note keeps its author there, the widget its field name, so a
    // cleaner that dropped every /T would fail the test.
    QPDFObjectHandle note = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /T (Ana Ferreira) /M (D:20240102030405Z) "
        "/Contents (Check the totals) >>"));
    QPDFObjectHandle field = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [100 100 200 120] /T (customer) /M (D:20240102030405Z) >>"));
    QPDFPageDocumentHelper(*pdf).getAllPages().at(0).getObjectHandle().replaceKey(
        "/Annots", QPDFObjectHandle::newArray({note, field}));
    // The writer keeps the name's pointer until it writes.
    const fs::path described = dir / "described.pdf";
    QPDFWriter writer(*pdf, described.c_str());
    writer.write();
    // This has to follow the qpdf write, since writing with qpdf afterwards would merge the
    // appended update into one fresh body.
    EXPECT_EQ(test::runShell("exiftool -q -overwrite_original -Author='Ana Ferreira' -XMP-dc:Creator='Ana Ferreira' " +
                             quoted(described)),
              0);
    return described;
}

// Every object of the file and its trailer, as qpdf's JSON writes them.
std::string objectsOf(const fs::path& file, const TempDir& dir) {
    return commandOutput("qpdf --json --json-key=qpdf " + quoted(file), dir);
}

TEST(PDFToolsClean, RemovesAttributesXMPAndAnnotationAuthors) {
    TempDir dir;
    const fs::path source = makeDescribedPdf(dir);
    const std::string before = commandOutput("exiftool -a -G1 " + quoted(source), dir);
    // The marks must be there before cleaning, or finding none afterwards would prove nothing.
    ASSERT_NE(before.find("[XMP-dc]"), std::string::npos);
    ASSERT_NE(objectsOf(source, dir).find("\"/M\""), std::string::npos);

    EXPECT_EQ(PDFTools::clean(source, dir / "clean.pdf"), std::vector<std::string>{});

    const fs::path cleaned = dir / "clean.pdf";
    EXPECT_EQ(test::runShell("qpdf --check " + quoted(cleaned) + " > /dev/null"), 0);
    const std::string objects = objectsOf(cleaned, dir);
    // The quotes around a key make it match whole: "/M" finds a date entry but not /MediaBox.
    for (const char* gone : {"\"/Info\"", "\"/Metadata\"", "\"/M\"", "Ana Ferreira", "x:xmpmeta", "Salaries"}) {
        EXPECT_EQ(objects.find(gone), std::string::npos) << gone;
    }
    EXPECT_NE(objects.find("customer"), std::string::npos) << "a form field keeps its name";
    EXPECT_NE(objects.find("Check the totals"), std::string::npos);
    const std::string after = commandOutput("exiftool -a -G1 " + quoted(cleaned), dir);
    // The bracket is left open to match any XMP group that exiftool prints, such as [XMP-dc].
    EXPECT_EQ(after.find("[XMP"), std::string::npos) << after;
    EXPECT_EQ(after.find("Author"), std::string::npos) << after;
    EXPECT_EQ(commandOutput("pdftotext " + quoted(cleaned) + " -", dir),
              commandOutput("pdftotext " + quoted(source) + " -", dir));
}

TEST(PDFToolsClean, AnXMPPacketInsideAnImageGivesTheNotice) {
    TempDir dir;
    const std::vector<std::uint8_t> jpeg = test::gradientJpeg(40, 30);
    const fs::path photo = dir.write("photo.jpg", std::string(jpeg.begin(), jpeg.end()));
    ASSERT_EQ(test::runShell("exiftool -q -overwrite_original -XMP-dc:Creator='Ana Ferreira' " + quoted(photo)), 0);
    const std::string tagged = test::readFile(photo);
    {
        PdfCanvas canvas(dir / "photo.pdf", {});
        canvas.beginPage(200, 150);
        // The size given is the JPEG's own, 40 by 30. Cairo stores the attached file unchanged, so
        // the packet reaches the PDF within the image's data.
        test::drawSurface(canvas.context(),
                          test::jpegSurface(std::vector<std::uint8_t>(tagged.begin(), tagged.end()), 40, 30), 0, 0,
                          200, 150);
        canvas.finish();
    }

    EXPECT_EQ(PDFTools::clean(dir / "photo.pdf", dir / "clean.pdf"),
              std::vector<std::string>{std::string(PDFTools::metadataKeptNotice)});

    const std::string objects = objectsOf(dir / "clean.pdf", dir);
    EXPECT_EQ(objects.find("\"/Metadata\""), std::string::npos);
    EXPECT_EQ(objects.find("\"/Info\""), std::string::npos);
    // The raw file is searched because the packet is part of the JPEG's bytes, not an object with
    // a /Metadata key, so it can remain although the two checks above pass.
    EXPECT_NE(test::readFile(dir / "clean.pdf").find("x:xmpmeta"), std::string::npos);
}

}  // namespace
}  // namespace tamarindle
