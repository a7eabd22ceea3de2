"""Writes the PDFs the benchmarks make as inputs, from raw object bodies.

Objects 1 and 2 are the catalog and the page tree; the shared objects a
writer is given (fonts the pages name) follow as 3, 4, ...; then every
object added, in turn.
"""
import pathlib


class PdfWriter:
    def __init__(self, shared=()):
        self.shared = list(shared)
        self.objects = []
        self.pages = []

    def add(self, body):
        """Adds an object; its number."""
        self.objects.append(body)
        return len(self.objects) + 2 + len(self.shared)

    def add_stream(self, dictionary, data):
        """Adds a stream object of the dictionary's entries and the data; its number."""
        return self.add(b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    def add_page(self, body):
        self.pages.append(self.add(body))

    def write(self, path, binary_mark=False):
        kids = b" ".join(b"%d 0 R" % page for page in self.pages)
        everything = [b"<< /Type /Catalog /Pages 2 0 R >>",
                      b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(self.pages)]
        everything += self.shared + self.objects
        out = bytearray(b"%PDF-1.5\n" + (b"%\xe2\xe3\xcf\xd3\n" if binary_mark else b""))
        offsets = []
        for number, body in enumerate(everything, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        table = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(everything) + 1)
        out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(everything) + 1, table)
        pathlib.Path(path).write_bytes(out)
