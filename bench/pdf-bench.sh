#!/usr/bin/env bash
# Times the merge and compress tools (bench/pdf_merge, bench/pdf_compress)
# beside qpdf and Ghostscript on the same inputs, and prints the wall time and
# peak memory of each run and the compressed sizes. The inputs are made here
# on first use and kept in WORK_DIR for later runs; they are never committed:
#   merge: 100 ten-page PDFs, a 1,000-page text PDF split by qpdf;
#   compress: 30 Letter pages of 300-pixel-per-inch photos, 20 stored as
#   JPEG and 10 as Flate.
#   bench/pdf-bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_folders "pdf-bench.sh BUILD_DIR [WORK_DIR]" "$@"

if [[ ! -d "$work/parts" ]]; then
  for i in $(seq 1 1000); do
    printf 'Page %d of the long document.\nIt has a second line.\f' "$i"
  done > "$work/long.txt"
  "$build/bench/text_to_pdf" "$work/long.txt" "$work/long.pdf"
  mkdir -p "$work/parts"
  qpdf --split-pages=10 "$work/long.pdf" "$work/parts/part-%d.pdf"
fi

if [[ ! -f "$work/photos.pdf" ]]; then
  mkdir -p "$work/photos"
  for i in $(seq 1 30); do
    convert -seed "$i" -size 2400x1800 plasma:fractal -blur 0x1 -quality 92 "$work/photos/photo-$i.jpg"
    if ((i > 20)); then convert "$work/photos/photo-$i.jpg" -depth 8 "rgb:$work/photos/photo-$i.rgb"; fi
  done
  python3 - "$work/photos" "$work/photos.pdf" <<'PYTHON'
import pathlib, sys, zlib
folder, output = pathlib.Path(sys.argv[1]), sys.argv[2]
objects = []
def add(body):
    objects.append(body)
    return len(objects) + 2
pages = []
for i in range(1, 31):
    if i <= 20:
        data, image_filter = (folder / f"photo-{i}.jpg").read_bytes(), b"/DCTDecode"
    else:
        data, image_filter = zlib.compress((folder / f"photo-{i}.rgb").read_bytes(), 6), b"/FlateDecode"
    image = add(b"<< /Type /XObject /Subtype /Image /Width 2400 /Height 1800 /BitsPerComponent 8 "
                b"/ColorSpace /DeviceRGB /Filter " + image_filter + b" /Length %d >>\nstream\n" % len(data) +
                data + b"\nendstream")
    content = b"q 576 0 0 432 18 180 cm /Im Do Q"
    contents = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    pages.append(add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                     b"/Resources << /XObject << /Im %d 0 R >> >> /Contents %d 0 R >>" % (image, contents)))
kids = b" ".join(b"%d 0 R" % page for page in pages)
everything = [b"<< /Type /Catalog /Pages 2 0 R >>",
              b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(pages)] + objects
out = bytearray(b"%PDF-1.5\n")
offsets = []
for number, body in enumerate(everything, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
table = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(everything) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(everything) + 1, table)
pathlib.Path(output).write_bytes(out)
PYTHON
fi

size() { du -h "$1" | cut -f1; }

mapfile -t parts < <(ls -v "$work"/parts/*.pdf)
echo "merge: ${#parts[@]} files of $(size "${parts[0]}") each"
timed "qpdf    merge          " qpdf --empty --pages "${parts[@]}" -- "$work/merged-qpdf.pdf"
timed "engine  merge          " "$build/bench/pdf_merge" "$work/merged.pdf" "${parts[@]}"

echo "compress: $(size "$work/photos.pdf") of photos"
rm -f "$work"/compressed-*.pdf
timed "gs      ebook          " gs -q -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH \
  "-sOutputFile=$work/compressed-gs.pdf" "$work/photos.pdf"
timed "engine  compress       " "$build/bench/pdf_compress" "$work/photos.pdf" "$work/compressed-normal.pdf"
timed "engine  compress strong" "$build/bench/pdf_compress" --strong "$work/photos.pdf" "$work/compressed-strong.pdf"
echo "sizes: gs $(size "$work/compressed-gs.pdf"), normal $(size "$work/compressed-normal.pdf")," \
  "strong $(size "$work/compressed-strong.pdf")"
rm -f "$work"/merged*.pdf "$work"/compressed-*.pdf
