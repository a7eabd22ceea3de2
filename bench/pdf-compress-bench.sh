#!/usr/bin/env bash
# Times the PDF compress (bench/pdf_compress, a whole process of its own,
# start and end included) beside Ghostscript's pdfwrite on 12 Letter pages,
# each a camera-like photo of 2000 × 2700 pixels (a fractal scene over a
# gradient, desaturated, with sensor noise, stored as a camera does: JPEG
# quality 92, 4:2:0) drawn at 300 pixels per inch, with a line of caption
# under it. Both sides bring the photos to 150 pixels per inch by averaging:
# Ghostscript's /ebook with its downsampling set as the compress tool does
# it. The two run in turn RUNS times; the best CPU time (user + system) and
# wall time of each side are printed with their ratio and the load average
# the runs met. When the build has the desktop program, the same again
# through it: `tamarindle tool compress` asked of the running program
# (bench/with-program.sh), its CPU being the command's own and what the
# program and its workers used meanwhile. Then the sizes: the whole files and
# each side's images, and Ghostscript's again at the JPEG quality the compress
# tool uses.
# The inputs are made here on first use and kept in WORK_DIR for later runs;
# they are never committed.
#   bench/pdf-compress-bench.sh BUILD_DIR [WORK_DIR [RUNS]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
source "$here/common.sh"

# Inside the program's session (bench/with-program.sh): `tamarindle tool
# compress` asked of the running program, its CPU the program's (with its
# workers') and the command's own, in turn with Ghostscript.
if [[ ${1-} == --through-program ]]; then
  work=$2 runs=$3
  shift 3
  program_race "through the program" "$work/photos Compressed.pdf" "$runs" \
    tamarindle tool compress "$work/photos.pdf" vs "$@" "-sOutputFile=$work/out.pdf" "$work/photos.pdf"
  rm -f "$work/out.pdf"
  exit
fi

bench_folders "pdf-compress-bench.sh BUILD_DIR [WORK_DIR [RUNS]]" "$@"
work="$(cd "$work" && pwd)"
runs="${3:-5}"
pages=12

for i in $(seq 1 "$pages"); do
  photo="$work/photo-$i.jpg"
  [[ -f "$photo" ]] && continue
  convert -seed "$i" -size 2000x2700 plasma:fractal -blur 0x0.6 \
    \( -size 2000x2700 gradient:'#402010-#c0d0f0' \) -compose overlay -composite -modulate 100,70 \
    -attenuate 0.6 +noise Gaussian -sampling-factor 2x2 -quality 92 "jpg:$photo.part"
  mv "$photo.part" "$photo"
done

if [[ ! -f "$work/photos.pdf" ]]; then
  PYTHONPATH="$here" python3 - "$work" "$pages" <<'PYTHON'
import pathlib, sys
from pdf_writer import PdfWriter
folder, count = pathlib.Path(sys.argv[1]), int(sys.argv[2])
pdf = PdfWriter(shared=[b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])
for i in range(1, count + 1):
    image = pdf.add_stream(b"/Type /XObject /Subtype /Image /Width 2000 /Height 2700 /BitsPerComponent 8 "
                           b"/ColorSpace /DeviceRGB /Filter /DCTDecode", (folder / f"photo-{i}.jpg").read_bytes())
    caption = b"Photo %d of %d: the orchard at the end of the lane, late afternoon." % (i, count)
    contents = pdf.add_stream(b"", b"q 480 0 0 648 66 108 cm /Im Do Q BT /F1 11 Tf 66 80 Td (" + caption + b") Tj ET")
    pdf.add_page(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                 b"/XObject << /Im %d 0 R >> >> /Contents %d 0 R >>" % (image, contents))
pdf.write(folder / "photos.pdf.part", binary_mark=True)
PYTHON
  mv "$work/photos.pdf.part" "$work/photos.pdf"
fi

# Ghostscript's /ebook (150 pixels per inch) with the downsampling the
# compress tool does: by averaging, of every image finer than the target.
# The quality stays /ebook's own; QUALITY_80 sets the one the tool writes.
gs_ebook=(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook
  -dColorImageDownsampleType=/Average -dGrayImageDownsampleType=/Average
  -dColorImageDownsampleThreshold=1.0 -dGrayImageDownsampleThreshold=1.0)
# libjpeg's quality 80 scales its base tables by 40 %, which is
# Ghostscript's QFactor 0.4; the sampling stays /ebook's (4:2:0). The PDF
# reader Ghostscript 10.0 brought in keeps these for the first page only:
# this run takes the older one.
quality_80=(-dNEWPDF=false -c "<< /ColorACSImageDict << /QFactor 0.4 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>
  /GrayACSImageDict << /QFactor 0.4 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> >> setdistillerparams" -f)

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "input: $pages pages of 2000 x 2700 photos, $(du -h "$work/photos.pdf" | cut -f1)"
load_before="$(load)"
figures=""
for ((i = 0; i < runs; i++)); do
  figures+="engine $(measure "$work/out.pdf" "$build/bench/pdf_compress" "$work/photos.pdf" "$work/out.pdf")"$'\n'
  figures+="peer $(measure "$work/out.pdf" "${gs_ebook[@]}" "-sOutputFile=$work/out.pdf" "$work/photos.pdf")"$'\n'
done
echo "runs: $runs each, in turn, best of each; load average $load_before before, $(load) after"
awk '
  function least(k, v) { if (!(k in best) || v < best[k]) best[k] = v }
  NF == 4 { least($1 " wall", $2); least($1 " cpu", $3) }
  END {
    printf "bench/pdf_compress    CPU %6.2f s / %6.2f s = %.2f   wall %6.2f s / %6.2f s = %.2f\n",
      best["engine cpu"], best["peer cpu"], best["engine cpu"] / best["peer cpu"],
      best["engine wall"], best["peer wall"], best["engine wall"] / best["peer wall"]
  }' <<<"$figures"

# The same through the running program, when the build has it.
if [[ -x "$build/Tamarindle/bin/tamarindle" ]]; then
  "$here/with-program.sh" "$build" '{"hasCompletedOnboarding": true}' \
    "$0" --through-program "$work" "$runs" "${gs_ebook[@]}"
  echo "load average after: $(load)"
fi

# The sizes of the three results and of the images in each.
"$build/bench/pdf_compress" "$work/photos.pdf" "$work/engine.pdf"
"${gs_ebook[@]}" "-sOutputFile=$work/gs.pdf" "$work/photos.pdf"
"${gs_ebook[@]}" "-sOutputFile=$work/gs-80.pdf" "${quality_80[@]}" "$work/photos.pdf" 2>/dev/null
images() {
  pdfimages -list "$1" | awk 'NR > 2 { sizes = sizes " " $15; width = $4; height = $5 }
    END { print width " x " height ", each:" sizes }'
}
size() { du -h "$1" | cut -f1; }
echo "compress:              $(size "$work/engine.pdf"), images $(images "$work/engine.pdf")"
echo "gs ebook:              $(size "$work/gs.pdf"), images $(images "$work/gs.pdf")"
echo "gs ebook, quality 80:  $(size "$work/gs-80.pdf"), images $(images "$work/gs-80.pdf")"
rm -f "$work/engine.pdf" "$work/gs.pdf" "$work/gs-80.pdf"
