// Writes the PDFs the document tests draw into a folder, as seeds for
// fuzz_pdf_scanners and fuzz_xmp_scrubber (scripts/fuzz rewrites them in
// qpdf's readable QDF form).
#include <filesystem>
#include <iostream>

#include "tests/engines/document/PdfFixtures.h"

int main(int argc, char** argv) {
    using namespace tamarindle;
    if (argc != 2) {
        std::cerr << "usage: make_pdf_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    test::makeMixedPdf(folder / "mixed.pdf");

    const auto ref = [](int number) { return formatInteger(number) + " 0 R"; };
    // Forms that scale, draw themselves and lack resources; an inline image.
    test::RawPdf forms;
    const int image = forms.addStream("/Subtype /Image /Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                      std::string(32, '\x80'));
    const int loop = forms.nextNumber();
    forms.addStream("/Subtype /Form /Matrix [0.5 0 0 0.5 10 10] /Resources << /XObject << /Loop " + ref(loop) +
                        " /Im " + ref(image) + " >> >>",
                    "q 100 0 0 50 0 0 cm /Im Do Q /Loop Do");
    const int bare = forms.addStream("/Subtype /Form", "q Q Q 50 0 0 50 0 0 cm /Im Do");
    forms.addPage(
        "/MediaBox [0 0 400 400] /Resources << /XObject << /Im " + ref(image) + " /Loop " + ref(loop) + " /Bare " +
        ref(bare) + " >> >> /Contents " +
        ref(forms.addStream("", "q 2 0 0 2 0 0 cm /Loop Do Q BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI /Bare Do")));
    forms.write(folder / "forms.pdf");

    // A JPEG behind a second filter on a cropped page turned a quarter.
    test::RawPdf turned;
    const std::vector<std::uint8_t> jpeg = test::gradientJpeg(16, 8);
    std::string hex;
    for (const std::uint8_t byte : jpeg) {
        hex += "0123456789ABCDEF"[byte >> 4];
        hex += "0123456789ABCDEF"[byte & 15];
    }
    const int photo = turned.addStream("/Subtype /Image /Width 16 /Height 8 /BitsPerComponent 8 /ColorSpace "
                                       "/DeviceRGB /Filter [/ASCIIHexDecode /DCTDecode]",
                                       hex + ">");
    turned.addPage(
        "/MediaBox [0 0 400 400] /CropBox [50 50 350 250] /Rotate 90 /Resources << /XObject << /P " + ref(photo) +
        " >> /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents " +
        ref(turned.addStream("", "BT /F 12 Tf 60 200 Td (Turned text) Tj ET q 160 0 0 80 60 60 cm /P Do Q")));
    turned.write(folder / "turned.pdf");

    // An XMP packet in a metadata stream that the page refers to.
    test::RawPdf described;
    const int packet = described.addStream(
        "/Type /Metadata /Subtype /XML",
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta><?xpacket end='w'?>");
    described.addPage("/MediaBox [0 0 200 200] /Metadata " + ref(packet));
    described.write(folder / "described.pdf");
    return 0;
}
