#!/usr/bin/env bash
# Runs the PDF tools and the PDF text extraction (bench/pdf_merge,
# bench/pdf_to_text, bench/pdf_compress) beside their peers on the same
# inputs, RUNS times each in turn so that both meet the same load, and prints
# the best CPU time (user + system), wall time and peak memory of each side
# with the ratios (engine / peer):
#   text: a 330-page book made by the program's own text -> PDF, beside
#   pdftotext; and the same book with notes drawn on every tenth page, which
#   takes the path that draws annotations into the text;
#   merge: 100 ten-page PDFs, a 1,000-page text PDF split by qpdf, beside
#   qpdf --empty --pages;
#   each of those as a whole process of its own, which loads the engine's
#   libraries first (poppler, qpdf, ...), and then as calls in one process:
#   the first, which loads only what that call needs (poppler, as the running
#   program's first PDF work does), and the second, as the program makes every
#   one after that, each timed alone, its peak being how far it raised the
#   resident memory (the peer is the same whole process on every line);
#   and the same text and merge asked of the running program (bench/with-
#   program.sh: `tamarindle convert --to txt`, `tamarindle tool mergePDF`),
#   as users run them, its CPU being the command's own and what the program
#   and its engine workers used meanwhile (the worker kept from the call
#   before, as for every call but a session's first);
#   compress: 30 Letter pages of 300-pixel-per-inch photos, 20 stored as JPEG
#   and 10 as Flate, beside Ghostscript's /ebook rewrite, with the sizes.
# The inputs are made here on first use and kept in WORK_DIR for later runs;
# they are never committed.
#   bench/pdf-bench.sh BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

bench_folders "pdf-bench.sh BUILD_DIR [WORK_DIR [RUNS]]" "$@"
runs="${3:-5}"

if [[ ! -d "$work/parts" ]]; then
  for i in $(seq 1 1000); do
    printf 'Page %d of the long document.\nIt has a second line.\f' "$i"
  done > "$work/long.txt"
  "$build/bench/text_to_pdf" "$work/long.txt" "$work/long.pdf"
  mkdir -p "$work/parts"
  qpdf --split-pages=10 "$work/long.pdf" "$work/parts/part-%d.pdf"
fi

if [[ ! -f "$work/book.pdf" ]]; then
  # Paragraphs of made-up prose, about 330 pages of it.
  python3 - "$work/book.txt" <<'PYTHON'
import random, sys
words = ("the of and to in that was his he it with is for as had you not be her on at by which have or from this "
         "him but all she they were my are me one their so an said them we who would been will no when there if "
         "more out up into do any your what has man could other than our some very time upon about may its only "
         "now like little then can should made did us such great before must two these see know over much down "
         "after first mister good men own never most old shall day where those came come himself way work life "
         "without go make well through being long say might how am too even def under new just here many while "
         "harbour lantern quietly orchard tremble whistle marigold threshold wandering borrowed").split()
generator = random.Random(326)
with open(sys.argv[1], "w") as out:
    for chapter in range(1, 161):
        out.write(f"Chapter {chapter}\n\n")
        for paragraph in range(24):
            sentences = []
            for sentence in range(generator.randint(3, 7)):
                chosen = [generator.choice(words) for _ in range(generator.randint(6, 18))]
                sentences.append(" ".join(chosen).capitalize() + ".")
            out.write(" ".join(sentences) + "\n\n")
PYTHON
  "$build/bench/text_to_pdf" "$work/book.txt" "$work/book.pdf"
fi

if [[ ! -f "$work/book-notes.pdf" ]]; then
  # The book again with an incremental update that puts a free-text note,
  # with its appearance, on every tenth page.
  qpdf --object-streams=disable "$work/book.pdf" "$work/book-plain.pdf"
  python3 - "$work/book-plain.pdf" "$work/book-notes.pdf" <<'PYTHON'
import re, subprocess, sys
source, output = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
pages = [int(n) for n in re.findall(rb"^page \d+: (\d+) 0 R", subprocess.run(
    ["qpdf", "--show-pages", source], check=True, capture_output=True).stdout, re.M)]
size = int(re.findall(rb"/Size (\d+)", data)[-1])
previous = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
out = bytearray(data)
entries = []
def put(number, body):
    entries.append((number, len(out)))
    out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")
font = size
put(font, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
next_number = size + 1
for index, page in enumerate(pages[::10]):
    text = b"Note %d in the margin" % (index + 1)
    stream = b"BT /F1 10 Tf 2 6 Td (" + text + b") Tj ET"
    appearance, note = next_number, next_number + 1
    next_number += 2
    put(appearance, b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 %d 0 R >> >> "
                    b"/Length %d >>\nstream\n" % (font, len(stream)) + stream + b"\nendstream")
    put(note, b"<< /Type /Annot /Subtype /FreeText /F 4 /Rect [40 10 240 30] /DA (/F1 10 Tf 0 g) /Contents (" + text +
              b") /AP << /N %d 0 R >> >>" % appearance)
    dictionary = subprocess.run(["qpdf", "--show-object=%d" % page, source], check=True,
                                capture_output=True).stdout.strip()
    put(page, dictionary[:dictionary.rindex(b">>")] + b" /Annots [%d 0 R] >>" % note)
table = len(out)
out.extend(b"xref\n")
for number, offset in sorted(entries):
    out.extend(b"%d 1\n%010d 00000 n \n" % (number, offset))
out.extend(b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
    next_number, re.findall(rb"/Root (\d+ \d+ R)", data)[-1], previous, table))
open(output, "wb").write(out)
PYTHON
  rm "$work/book-plain.pdf"
fi

if [[ ! -f "$work/photos.pdf" ]]; then
  mkdir -p "$work/photos"
  for i in $(seq 1 30); do
    convert -seed "$i" -size 2400x1800 plasma:fractal -blur 0x1 -quality 92 "$work/photos/photo-$i.jpg"
    if ((i > 20)); then convert "$work/photos/photo-$i.jpg" -depth 8 "rgb:$work/photos/photo-$i.rgb"; fi
  done
  PYTHONPATH="$here" python3 - "$work/photos" "$work/photos.pdf" <<'PYTHON'
import pathlib, sys, zlib
from pdf_writer import PdfWriter
folder, output = pathlib.Path(sys.argv[1]), sys.argv[2]
pdf = PdfWriter()
for i in range(1, 31):
    if i <= 20:
        data, image_filter = (folder / f"photo-{i}.jpg").read_bytes(), b"/DCTDecode"
    else:
        data, image_filter = zlib.compress((folder / f"photo-{i}.rgb").read_bytes(), 6), b"/FlateDecode"
    image = pdf.add_stream(b"/Type /XObject /Subtype /Image /Width 2400 /Height 1800 /BitsPerComponent 8 "
                           b"/ColorSpace /DeviceRGB /Filter " + image_filter, data)
    contents = pdf.add_stream(b"", b"q 576 0 0 432 18 180 cm /Im Do Q")
    pdf.add_page(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                 b"/Resources << /XObject << /Im %d 0 R >> >> /Contents %d 0 R >>" % (image, contents))
pdf.write(output)
PYTHON
fi

size() { du -h "$1" | cut -f1; }

# Prints "engine WALL CPU PEAK" for the command (as measure does).
engine_process() {
  echo "engine $(measure "$@")"
}

# Runs the command with --again after its first word and prints its two
# calls' figures as "first WALL CPU PEAK" and "again WALL CPU PEAK" (the
# peak being the call's rise in resident memory, in KB).
engine_calls() {
  local output=$1 program=$2
  shift 2
  rm -rf "$output"
  "$program" --again "$@" | awk '$1 == "first" || $1 == "again"'
  rm -rf "$output"
}

# Runs the engine's command and, after "vs", its peer's, RUNS times each in
# turn, and prints the best of each figure for both sides and the ratios: a
# line for the engine as a process of its own, or with ENGINE=engine_calls a
# line for its first call in a process and one for its second.
race() {
  local label=$1 output=$2 engine=${ENGINE:-engine_process}
  shift 2
  local -a ours=() theirs=()
  local side=ours argument
  for argument in "$@"; do
    if [[ $side == ours && $argument == vs ]]; then side=theirs; continue; fi
    if [[ $side == ours ]]; then ours+=("$argument"); else theirs+=("$argument"); fi
  done
  local figures=""
  for ((i = 0; i < runs; i++)); do
    figures+="$("$engine" "$output" "${ours[@]}")"$'\n'
    figures+="peer $(measure "$output" "${theirs[@]}")"$'\n'
  done
  awk -v label="$label" '
    function least(side, k, v) { if (!((side, k) in best) || v < best[side, k]) best[side, k] = v }
    function line(name, side) {
      printf "%-16s CPU %5.2f s / %5.2f s = %.2f   wall %5.2f s / %5.2f s = %.2f   peak %4d MB / %4d MB = %.2f\n", name,
        best[side, "cpu"], best["peer", "cpu"], best[side, "cpu"] / best["peer", "cpu"],
        best[side, "wall"], best["peer", "wall"], best[side, "wall"] / best["peer", "wall"],
        best[side, "peak"] / 1024, best["peer", "peak"] / 1024, best[side, "peak"] / best["peer", "peak"]
    }
    NF == 4 { seen[$1] = 1; least($1, "wall", $2); least($1, "cpu", $3); least($1, "peak", $4) }
    END {
      if ("engine" in seen) line(label, "engine")
      if ("first" in seen) line("  first call", "first")
      if ("again" in seen) line("  second call", "again")
    }' <<<"$figures"
}

# Whether two text files hold the same words in the same order.
same_words() {
  if cmp -s <(tr -s '[:space:]' '\n' <"$1") <(tr -s '[:space:]' '\n' <"$2"); then echo same; else echo different; fi
}

echo "runs: $runs each, best of each figure; engine / peer"
for book in book book-notes; do
  "$build/bench/pdf_to_text" "$work/$book.pdf" "$work/$book-engine.txt" >/dev/null
  pdftotext "$work/$book.pdf" "$work/$book-peer.txt"
  echo "$book: $(pdfinfo "$work/$book.pdf" | sed -n 's/^Pages: *//p') pages, $(size "$work/$book.pdf")," \
    "words $(same_words "$work/$book-engine.txt" "$work/$book-peer.txt") as pdftotext's"
  race "text $book" "$work/$book.txt.out" \
    "$build/bench/pdf_to_text" "$work/$book.pdf" "$work/$book.txt.out" vs \
    pdftotext "$work/$book.pdf" "$work/$book.txt.out"
  ENGINE=engine_calls race "" "$work/$book.txt.out" \
    "$build/bench/pdf_to_text" "$work/$book.pdf" "$work/$book.txt.out" vs \
    pdftotext "$work/$book.pdf" "$work/$book.txt.out"
  rm -f "$work/$book-engine.txt" "$work/$book-peer.txt"
done

mapfile -t parts < <(ls -v "$work"/parts/*.pdf)
echo "merge: ${#parts[@]} files of $(size "${parts[0]}") each"
race "merge" "$work/merged.pdf" \
  "$build/bench/pdf_merge" "$work/merged.pdf" "${parts[@]}" vs \
  qpdf --empty --pages "${parts[@]}" -- "$work/merged.pdf"
ENGINE=engine_calls race "" "$work/merged.pdf" \
  "$build/bench/pdf_merge" "$work/merged.pdf" "${parts[@]}" vs \
  qpdf --empty --pages "${parts[@]}" -- "$work/merged.pdf"

# As users run them: asked of the running program, in a session of its own.
through() { race_through_program "$build" "$@"; }
mkdir -p "$work/through"
for book in book book-notes; do
  cp "$work/$book.pdf" "$work/through/$book.pdf"
  through "$book program" "$work/through/$book.txt" "$runs" \
    tamarindle convert --to txt "$work/through/$book.pdf" vs /usr/bin/pdftotext "$work/$book.pdf" "$work/through/peer.txt"
done
through "merge program" "$work/parts/Merged PDF.pdf" "$runs" \
  tamarindle tool mergePDF "${parts[@]}" vs /usr/bin/qpdf --empty --pages "${parts[@]}" -- "$work/merged.pdf"
rm -rf "$work/through" "$work/merged.pdf"

echo "compress: $(size "$work/photos.pdf") of photos"
rm -f "$work"/compressed-*.pdf
timed "gs      ebook          " gs -q -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH \
  "-sOutputFile=$work/compressed-gs.pdf" "$work/photos.pdf"
timed "engine  compress       " "$build/bench/pdf_compress" "$work/photos.pdf" "$work/compressed-normal.pdf"
timed "engine  compress strong" "$build/bench/pdf_compress" --strong "$work/photos.pdf" "$work/compressed-strong.pdf"
echo "sizes: gs $(size "$work/compressed-gs.pdf"), normal $(size "$work/compressed-normal.pdf")," \
  "strong $(size "$work/compressed-strong.pdf")"
rm -f "$work"/compressed-*.pdf
