/*
 * Checks how PDF streams and encrypted PDFs are read, using small files made on the spot. The
 * stream tests put known data, deflated where a case needs it, into object 3 of a hand-written
 * PDF, read it back through the program's own qpdf functions and compare bytes and flags. Object
 * 1, the catalog, serves as the object that is no stream. The password test encrypts such a file
 * with the qpdf command, which must be installed.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFExc.hh>
#include <zlib.h>

#include "core/NumberFormat.h"
#include "platform/pdf/CappedPipeline.h"
#include "platform/pdf/QpdfFile.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::TempDir;

// A one-object PDF around one stream; qpdf rebuilds the missing
// cross-reference table.
std::filesystem::path streamPdf(const TempDir& dir, const std::string& dictionary, const std::string& data) {
    // The file name is fixed, so a second call with the same folder writes to the same path.
    // Length counts the data as stored, after any encoding.
    return dir.write("stream.pdf",
                     "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                     "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                     "3 0 obj\n<< " +
                         dictionary + " /Length " + formatInteger(static_cast<long long>(data.size())) +
                         " >>\nstream\n" + data + "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
}

std::string deflate(const std::string& data) {
    std::string out(compressBound(data.size()), '\0');
    // compress2 takes the room in the buffer from size and leaves the bytes used there;
    // compressBound is the worst case, so the room suffices.
    uLongf size = out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), 9),
              Z_OK);
    out.resize(size);
    return out;
}

DecodedStream decodeObject3(const std::filesystem::path& pdf, qpdf_stream_decode_level_e level, std::size_t cap) {
    // The object handle reads through this QPDF, which has to live until the stream is decoded.
    const std::unique_ptr<QPDF> qpdf = openQpdf(pdf);
    return decodeStream(qpdf->getObjectByID(3, 0), level, cap);
}

TEST(QpdfReading, DecodesStreamsUpToACap) {
    TempDir dir;
    const std::string text(5000, 'a');
    struct Case {
        const char* name;
        std::string dictionary, data;
        qpdf_stream_decode_level_e level;
        std::size_t cap;
        std::string bytes;
        bool filtered, complete;
    };
    // A cap equal to the decoded size still counts as complete: 5000 bytes pass a cap of 5000,
    // while a cap of 100 keeps the first 100 and clears complete. In run-length data a length byte
    // of 2 copies three bytes and 0x80 ends the data, so the five stored bytes decode to xyz.
    for (const Case& c : std::vector<Case>{
             {"Flate within the cap", "/Filter /FlateDecode", deflate(text), qpdf_dl_specialized, 5000, text, true,
              true},
             {"Flate past the cap", "/Filter /FlateDecode", deflate(text), qpdf_dl_specialized, 100,
              std::string(100, 'a'), true, false},
             {"no filter", "", "plain", qpdf_dl_specialized, 100, "plain", true, true},
             {"stored bytes", "/Filter /FlateDecode", "raw", qpdf_dl_none, 100, "raw", false, true},
             {"a filter the level keeps", "/Filter /RunLengthDecode", "\x02xyz\x80", qpdf_dl_generalized, 100,
              "\x02xyz\x80", false, true},
             {"a filter the level undoes", "/Filter /RunLengthDecode", "\x02xyz\x80", qpdf_dl_specialized, 100, "xyz",
              true, true},
             {"damaged Flate", "/Filter /FlateDecode", "not deflated", qpdf_dl_specialized, 10000, "", true, false},
         }) {
        const DecodedStream decoded = decodeObject3(streamPdf(dir, c.dictionary, c.data), c.level, c.cap);
        EXPECT_EQ(decoded.bytes, c.bytes) << c.name;
        EXPECT_EQ(decoded.filtered, c.filtered) << c.name;
        EXPECT_EQ(decoded.complete, c.complete) << c.name;
    }
    const std::unique_ptr<QPDF> qpdf = openQpdf(streamPdf(dir, "", "x"));
    // A dictionary without stream data is reported as incomplete, not by an exception.
    EXPECT_FALSE(decodeStream(qpdf->getObjectByID(1, 0), qpdf_dl_specialized, 10).complete);
}

TEST(QpdfReading, ReadsStoredBytesUpToACap) {
    TempDir dir;
    const std::string stored = deflate(std::string(5000, 'a'));
    const std::unique_ptr<QPDF> qpdf = openQpdf(streamPdf(dir, "/Filter /FlateDecode", stored));
    const std::optional<std::vector<std::uint8_t>> bytes = storedBytes(qpdf->getObjectByID(3, 0), stored.size());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), stored);
    // One byte short yields nothing at all, where decodeStream keeps the part that fits.
    EXPECT_FALSE(storedBytes(qpdf->getObjectByID(3, 0), stored.size() - 1));
    EXPECT_FALSE(storedBytes(qpdf->getObjectByID(1, 0), 100));
}

TEST(QpdfReading, OpensWithTheEmptyPasswordAndNamesOtherPasswords) {
    TempDir dir;
    const auto plain = streamPdf(dir, "", "x");
    // qpdf warns of the missing cross-reference table (status 3) and writes.
    for (const std::string user : {"", "user"}) {
        // The results are locked.pdf for the empty user password and userlocked.pdf for the other.
        EXPECT_EQ(test::runShell("qpdf --encrypt '" + user + "' owner 256 -- '" + plain.string() + "' '" +
                                 (dir / (user + "locked.pdf")).string() + "' 2>/dev/null"),
                  3);
    }
    EXPECT_TRUE(openQpdf(dir / "locked.pdf")->isEncrypted());
    try {
        openQpdf(dir / "userlocked.pdf");
        FAIL() << "opened without the password";
    } catch (const QPDFExc& error) {
        // The error code tells a wanted password apart from a damaged file.
        EXPECT_EQ(error.getErrorCode(), qpdf_e_password);
    }
    EXPECT_THROW(openQpdf(dir / "missing.pdf"), std::exception);
}

}  // namespace
}  // namespace tamarindle
