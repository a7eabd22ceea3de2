/*
 * Checks that scrubXMPMetadata overwrites XMP metadata in the raw bytes of a PDF with spaces, or
 * returns nothing when it can't remove it all. The size must not change, since a PDF finds its
 * objects by byte offset. A list of cases pairs each input with the expected bytes, made by
 * blanking named pieces of that same input, and one loop compares them. A last test feeds in a
 * very large file to keep the searching linear.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engines/document/PDFTools.h"

namespace tamarindle {
namespace {

// Mixes LF and CR LF on purpose for the checks: inside stream data both must turn into spaces.
const std::string packet =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r\n"
    "<dc:creator>Ana</dc:creator></x:xmpmeta>\n<?xpacket end='w'?>";

// The text with each listed piece (at its first occurrence at or after the
// previous one) turned into spaces: line breaks kept, or, for stream data,
// turned into spaces too.
struct Blank {
    std::string piece;
    bool lineBreaksToo = false;
};

std::string blanked(std::string text, const std::vector<Blank>& pieces) {
    // Moves past each piece once it is blanked, so pieces must be listed in the order they stand
    // in the text, and listing one twice blanks two occurrences.
    std::size_t from = 0;
    for (const Blank& blank : pieces) {
        const std::size_t at = text.find(blank.piece, from);
        EXPECT_NE(at, std::string::npos) << blank.piece;
        // EXPECT_NE records the miss but does not stop, so this keeps the loop below from writing
        // outside the text.
        if (at == std::string::npos) continue;
        for (std::size_t i = at; i < at + blank.piece.size(); ++i) {
            if (blank.lineBreaksToo || (text[i] != '\r' && text[i] != '\n')) text[i] = ' ';
        }
        from = at + blank.piece.size();
    }
    return text;
}

// The data is followed by a line feed before endstream, which the scrubber blanks too; that is why
// the cases list packet + "\n". /Length is whatever the caller writes and is not worked out from
// the data.
std::string metadataObject(const std::string& header, const std::string& dictionary, const std::string& data,
                           const std::string& streamEnd = "\n") {
    return header + " obj\n<< " + dictionary + " >>\nstream" + streamEnd + data + "\nendstream\nendobj\n";
}

const std::string catalog = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Metadata 12 0 R >>\nendobj\n";
const std::string marking = "/Type /Metadata /Subtype /XML /Length 180";

struct Case {
    const char* name;
    std::string input;
    // No value means the scrubber must decline and return nothing, which differs from returning
    // the input unchanged.
    std::optional<std::string> expected;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    {
        // Without a /Metadata key or a packet there is nothing to remove, so the input is returned
        // and not declined, even though it is no complete PDF.
        const std::string plain = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nstream\n%%EOF\n";
        all.push_back({"no metadata at all comes back as it is", plain, plain});
    }
    {
        // The filter entries have to go with the data: a run of spaces is not valid Flate data,
        // but without a filter it is a plain stream. /Length stays, being no marking entry.
        const std::string dictionary =
            "/Type /Metadata /Subtype /XML /Filter /FlateDecode /DecodeParms << /Predictor 1 >> /Length 180";
        const std::string input = catalog + metadataObject("12 0", dictionary, packet);
        all.push_back({"the reference, the marking entries and the data are blanked", input,
                       blanked(input, {{"/Metadata 12 0 R"},
                                       {"/Type /Metadata"},
                                       {"/Subtype /XML"},
                                       {"/Filter /FlateDecode"},
                                       {"/DecodeParms << /Predictor 1 >>"},
                                       {packet + "\n", true}})});
    }
    {
        // The tab in the reference becomes a space while its CR LF stays. There is no /Length
        // here, so the end of the data has to come from endstream.
        const std::string input =
            "1 0 obj\n<< /Metadata\r\n12\t0 R >>\nendobj\n" +
            metadataObject("12 0", "/Type/Metadata /Filter[/A85 /Fl] /Subtype\n/XML", packet, "\r\n");
        all.push_back({"line breaks of references and entries stay; array filters and CR LF after stream", input,
                       blanked(input, {{"/Metadata\r\n12\t0 R"},
                                       {"/Type/Metadata"},
                                       {"/Filter[/A85 /Fl]"},
                                       {"/Subtype\n/XML"},
                                       {packet + "\n", true}})});
    }
    {
        // Object 12 comes first and its header "12 0 obj" contains "2 0 obj", so a plain text
        // search would land on the wrong object. Its data "12345" must come through untouched.
        const std::string other = metadataObject("12 0", "/Length 5", "12345");
        const std::string input = "1 0 obj\n<< /Metadata 2 0 R >>\nendobj\n" + other +
                                  metadataObject("2 0", marking, packet);
        all.push_back({"a reference to object 2 never takes object 12", input,
                       blanked(input, {{"/Metadata 2 0 R"},
                                       {"/Type /Metadata"},
                                       {"/Subtype /XML"},
                                       {packet + "\n", true}})});
    }
    {
        // The object itself is listed once: the second reference leads to data that is already
        // blank and must not cause a refusal.
        const std::string input = catalog + catalog + metadataObject("12 0", marking, packet);
        all.push_back({"two references to one object are both blanked", input,
                       blanked(input, {{"/Metadata 12 0 R"},
                                       {"/Metadata 12 0 R"},
                                       {"/Type /Metadata"},
                                       {"/Subtype /XML"},
                                       {packet + "\n", true}})});
    }
    all.push_back({"metadata hidden in an object stream: no packet shows", "1 0 obj\n<< /Type /ObjStm >>\nendobj\n",
                   "1 0 obj\n<< /Type /ObjStm >>\nendobj\n"});
    // No /Metadata key leads to this packet, so it can't be reached for blanking, and returning
    // the input would leave it readable.
    all.push_back({"metadata hidden in an object stream: a packet shows", "1 0 obj\n<< >>\nendobj\n" + packet,
                   std::nullopt});
    all.push_back({"a key but no reference", "1 0 obj\n<< /Metadata null >>\nendobj\n", std::nullopt});
    // The search for a stream must stop at the end of object 12 and not run on into the one of
    // object 13.
    all.push_back({"the object is a dictionary without a stream",
                   catalog + "12 0 obj\n<< /Type /Metadata >>\nendobj\n" + metadataObject("13 0", marking, packet),
                   std::nullopt});
    all.push_back({"the object is missing", catalog + metadataObject("13 0", marking, packet), std::nullopt});
    all.push_back({"no endstream", catalog + "12 0 obj\n<< /Length 3 >>\nstream\nabc\nendobj\n", std::nullopt});
    {
        // Two objects numbered 12 stand for a file updated by appending. Only the first is
        // blanked, so whether the result is accepted depends on what the later copy still shows.
        const std::string older = metadataObject("12 0", marking, packet);
        const std::string newer = metadataObject("12 0", marking, "<x:xmpmeta/>");
        all.push_back({"the newer copy of an updated object still shows its packet", catalog + older + newer,
                       std::nullopt});
        // Here the later copy holds "abc" and no packet, so blanking the first one is enough.
        const std::string plainNewer = metadataObject("12 0", "/Length 3", "abc");
        const std::string input = catalog + older + plainNewer;
        all.push_back({"only the first copy of an updated object is scrubbed", input,
                       blanked(input, {{"/Metadata 12 0 R"}, {"/Type /Metadata"}, {"/Subtype /XML"},
                                       {packet + "\n", true}})});
    }
    {
        // The slash before "stream" is a delimiter, so the keyword counts although no white space
        // precedes it. The slash and /K both stay as they are.
        const std::string input = "1 0 obj\n<< /Metadata 12 0 R >>\nendobj\n12 0 obj\n<< /Filter /Fl /K >>\n"
                                  "/stream\n" + packet + "\nendstream\nendobj\n";
        all.push_back({"stream keyword after a delimiter; endstream found from the data on", input,
                       blanked(input, {{"/Metadata 12 0 R"}, {"/Filter /Fl"}, {packet + "\n", true}})});
    }
    return all;
}

TEST(PDFToolsScrubXMPMetadata, BlanksMetadataInPlaceOrDeclines) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> result = PDFTools::scrubXMPMetadata(c.input);
        // Must hold before either value is read below. As an ASSERT it ends the whole test, so
        // later cases do not run after a mismatch.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (!result) continue;
        EXPECT_EQ(result->size(), c.input.size());
        EXPECT_EQ(*result, *c.expected);
    }
}

// A file with 100,000 metadata streams, all referenced, and as many headers
// inside one large stream's data: every search moves forward, so this takes
// a moment, not hours.
TEST(PDFToolsScrubXMPMetadata, ManyReferencesStayLinear) {
    std::string references = "1 0 obj\n<<";
    std::string objects;
    std::string nested = "5 0 obj\n<< /Length 1 >>\nstream\n";
    // Objects 10 to 100,009 are real metadata streams. Numbers 200,000 to 299,999 exist only as
    // header text inside object 5, each followed by the word stream and all sharing one endstream,
    // so searching or blanking to the end again for each would take quadratic time.
    for (int i = 0; i < 100'000; ++i) {
        const std::string number = std::to_string(10 + i);
        references += " /Metadata " + number + " 0 R";
        objects += metadataObject(number + " 0", marking, "<x:xmpmeta/>");
        nested += std::to_string(200'000 + i) + " 0 obj stream\n";
        references += " /Metadata " + std::to_string(200'000 + i) + " 0 R";
    }
    const std::string input = references + " >>\nendobj\n" + objects + nested + "endstream\nendobj\n";

    const std::optional<std::string> result = PDFTools::scrubXMPMetadata(input);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), input.size());
    EXPECT_EQ(result->find("x:xmpmeta"), std::string::npos);
    // Covers all 200,000 references and also the /Type /Metadata entry in each of the real
    // objects.
    EXPECT_EQ(result->find("/Metadata"), std::string::npos);
}

}  // namespace
}  // namespace tamarindle
