/*
 * Measures how much time a media file's packets cover and judges from such lengths whether an
 * output stops early. Two checks read the bytes directly: one looks for marker strings in an MP3,
 * the other walks the boxes of a movie. The packet measurements collect start times and durations
 * in a Span, fed by the runner's media reader where there is one and otherwise by ffprobe's CSV
 * lines. Nothing is kept between calls, and the failures share one message and differ in their
 * details.
 */
#include "engines/media/DecodedLength.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/MediaReader.h"
#include "core/NumberFormat.h"
#include "engines/media/AnalysisRun.h"

namespace tamarindle {

namespace {

// The whole amount is allocated up front for each check, however small the file is.
constexpr std::size_t kHeaderScanBytes = 262'144;

// Reads up to `limit` bytes from the start of the file; a read error ends the
// reading with what has arrived so far discarded.
std::string leadingBytes(int fd, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    // read() may deliver less than was asked for, so the loop goes on until the buffer is full or
    // the file ends.
    while (filled < limit) {
        const ssize_t count = ::read(fd, bytes.data() + filled, limit - filled);
        if (count < 0) {
            // A signal arrived before any data did; the same read is simply tried again.
            if (errno == EINTR) continue;
            return {};
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    // Cuts off the unused zero bytes, so that a short file yields just its own contents.
    bytes.resize(filled);
    return bytes;
}

// One box of an ISO base media file (MP4, QuickTime): its type, where its
// contents start and where it ends.
struct Box {
    // Both offsets count from the start of the file, and `end` is one past the last byte, which is
    // where the next box starts.
    std::string type;
    std::uint64_t contents = 0;
    std::uint64_t end = 0;
};

// The first byte is the most significant: 00 00 01 00 gives 256. At most 8 bytes fit the result.
std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// The box that starts at `at` and ends by `limit`; none when the bytes there
// are no such box.
std::optional<Box> boxAt(std::ifstream& in, std::uint64_t at, std::uint64_t limit) {
    unsigned char header[16];
    // `at` must not lie beyond `limit`, since the unsigned difference would wrap to a huge number.
    // Both walks in isFragmentedMovie test this before they call.
    if (limit - at < 8) return std::nullopt;
    in.seekg(std::streamoff(at));
    if (!in.read(reinterpret_cast<char*>(header), 8)) return std::nullopt;
    std::uint64_t size = bigEndian(header, 4);
    std::uint64_t headerSize = 8;
    // A size of 1 says that the real size follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (size == 1) {
        if (limit - at < 16 || !in.read(reinterpret_cast<char*>(header + 8), 8)) return std::nullopt;
        size = bigEndian(header + 8, 8);
        headerSize = 16;
    } else if (size == 0) {
        size = limit - at;  // to the end of what holds it
    }
    // The lower bound makes a box end after it starts, so a walk from box to box moves forward.
    // The upper bound is compared as a difference because at + size could overflow: with at = 100
    // and limit = 150, a size of 60 is refused.
    if (size < headerSize || size > limit - at) return std::nullopt;
    return Box{std::string(reinterpret_cast<const char*>(header) + 4, 4), at + headerSize, at + size};
}

// The fields of one line of ffprobe's CSV output; a field that does not read
// as a number (a packet without a time gives "N/A") is none.
std::vector<std::optional<double>> csvNumbers(std::string_view line) {
    // The result has at least one entry, even for an empty line, so callers may look at the first
    // without a size check. "0,1.5,N/A" gives 0, 1.5 and none.
    std::vector<std::optional<double>> values;
    while (true) {
        const std::size_t comma = line.find(',');
        values.push_back(parseDouble(line.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    return values;
}

// The time that packets cover: they need not come in time order, so only
// the extremes count.
struct Span {
    // The infinities are neutral starting values: the first packet added replaces both.
    double first = std::numeric_limits<double>::infinity();
    double lastEnd = -std::numeric_limits<double>::infinity();

    void add(double start, double duration) {
        if (!std::isfinite(start)) return;
        first = std::min(first, start);
        // A negative or non-finite duration counts as zero. Packets at 0.04 and then 0, each 0.04
        // long, give a span from 0 to 0.08.
        lastEnd = std::max(lastEnd, start + (std::isfinite(duration) ? std::max(duration, 0.0) : 0.0));
    }
    bool counted() const { return std::isfinite(first); }
};

}  // namespace

bool hasMP3FrameCountHeader(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor from being inherited by a program started while the file is
    // open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string bytes = leadingBytes(fd, kHeaderScanBytes);
    ::close(fd);
    constexpr std::array<std::string_view, 3> markers = {"Xing", "Info", "VBRI"};
    // The markers are searched for anywhere in the bytes, so neither tags nor audio frames have to
    // be parsed first.
    return std::any_of(markers.begin(), markers.end(),
                       [&bytes](std::string_view marker) { return bytes.find(marker) != std::string::npos; });
}

bool decodesShort(double expected, double decoded) {
    // The half second governs expected lengths below 10 s. For 600 s the margin is 30 s, so 540 s
    // is short and 570 s is not; for 4 s the margin is 0.5 s, not 0.2 s.
    const double margin = std::max(0.05 * expected, 0.5);
    return decoded < expected - margin;
}

namespace {

ConversionFailure incompleteFailure(std::string details) {
    return ConversionFailure::failed(
        "The file appears to be damaged or incomplete; only part of it could be converted.",
        "Open the file in another app to check it, or try a different copy.", std::move(details));
}

}  // namespace

ConversionFailure decodedShortFailure(double expected, double decoded) {
    return incompleteFailure("Expected " + formatFixed(expected, 3) + " s, decoded " + formatFixed(decoded, 3) +
                             " s.");
}

ConversionFailure unreadableLengthFailure(double expected) {
    return incompleteFailure("Expected " + formatFixed(expected, 3) + " s; the output’s length could not be read.");
}

ConversionFailure missingVideoFailure() { return incompleteFailure("The output holds no video stream."); }

bool isFragmentedMovie(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // Covers an empty file and a failed tellg(), whose -1 would become an enormous size in the
    // cast below.
    if (length <= 0) return false;
    const auto size = std::uint64_t(length);
    // A movie's top level holds a handful of boxes; a file that is no movie
    // stops at its first bytes.
    std::uint64_t at = 0;
    // The count bounds the work on a file made of very many tiny boxes.
    for (int count = 0; count < 10'000 && at < size; ++count) {
        const auto box = boxAt(in, at, size);
        if (!box) return false;
        // A fragment found before any movie box settles the question by itself.
        if (box->type == "moof") return true;
        if (box->type == "moov") {
            // Looks at the direct children of the movie box; its answer is final, so boxes after
            // it are not read.
            for (std::uint64_t child = box->contents; child < box->end;) {
                const auto inner = boxAt(in, child, box->end);
                if (!inner) return false;
                if (inner->type == "mvex") return true;
                child = inner->end;
            }
            return false;
        }
        at = box->end;
    }
    return false;
}

MediaProbe withHeldLengths(MediaProbe probe, const EngineRunner& runner, const std::filesystem::path& file,
                           const std::filesystem::path& folder) {
    // The probe's family is tested first, so other kinds of file are not even opened here.
    if (!probe.isMP4Family() || !isFragmentedMovie(file)) return probe;
    std::map<std::int64_t, Span> spans;
    if (const auto reader = runner.mediaReader()) {
        reader->scanPackets(file, {}, runner.cancellation().get(), [&spans](const MediaPacket& packet) {
            // A packet without a time creates no entry, and one without a duration still counts
            // with its start.
            if (packet.time) spans[packet.stream].add(*packet.time, packet.duration.value_or(0));
        });
    } else {
        scanWithFFprobe(runner,
                    {"-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0"},
                    file, folder, [&spans](const std::string& line) {
                        const auto values = csvNumbers(line);
                        // Stream and time are required, the duration is not: "1,2.5,0.02" extends
                        // stream 1 to 2.52 s.
                        if (values.size() < 2 || !values[0] || !values[1]) return;
                        const double duration = values.size() > 2 && values[2] ? *values[2] : 0;
                        spans[std::int64_t(*values[0])].add(*values[1], duration);
                    });
    }
    Span whole;
    for (MediaStream& stream : probe.streams) {
        const auto found = spans.find(stream.index);
        // A stream without a timed packet keeps the length that the probe gave it.
        if (found == spans.end() || !found->second.counted()) continue;
        stream.duration = std::max(found->second.lastEnd - found->second.first, 0.0);
        whole.add(found->second.first, 0);
        // The line above adds just the start, so the end is widened separately. Video from 0 to 10
        // s and audio from 0.5 to 12 s give lengths of 10 and 11.5 s, and 12 s for the file.
        whole.lastEnd = std::max(whole.lastEnd, found->second.lastEnd);
    }
    if (whole.counted()) probe.duration = std::max(whole.lastEnd - whole.first, 0.0);
    return probe;
}

double packetSpan(const EngineRunner& runner, const std::filesystem::path& file, const std::filesystem::path& folder,
                  const std::string& streamSelector) {
    Span span;
    if (const auto reader = runner.mediaReader()) {
        reader->scanPackets(file, streamSelector, runner.cancellation().get(), [&span](const MediaPacket& packet) {
            if (packet.time) span.add(*packet.time, packet.duration.value_or(0));
        });
    } else {
        scanWithFFprobe(runner,
                        {"-v", "error", "-select_streams", streamSelector, "-show_entries",
                         "packet=pts_time,duration_time", "-of", "csv=p=0"},
                        file, folder, [&span](const std::string& line) {
                            const auto values = csvNumbers(line);
                            if (!values[0]) return;
                            span.add(*values[0], values.size() > 1 ? values[1].value_or(0) : 0);
                        });
    }
    if (!span.counted()) return 0;
    // Time before the first packet counts, unlike in withHeldLengths: packets from 1.5 to 10 s
    // give 10, and from -0.5 to 10 s give 10.5.
    return span.lastEnd - std::min(span.first, 0.0);
}

std::string gifFrameGridFilter(const EngineRunner& runner, const std::filesystem::path& file,
                               const std::filesystem::path& folder, const std::string& streamSelector) {
    // GIF times are whole centiseconds; the grid is their greatest common
    // divisor, one centisecond at the finest.
    std::int64_t step = 0;
    scanWithFFprobe(runner,
                    {"-v", "error", "-select_streams", streamSelector, "-show_entries", "packet=pts_time,duration_time",
                     "-of", "csv=p=0"},
                    file, folder, [&step](const std::string& line) {
                        // Starts and delays both enter the divisor. Starts of 0 and 0.2 s with
                        // delays of 0.2 and 2.2 s give 0, 20, 20 and 220, hence 20; a zero changes
                        // nothing because gcd(0, x) is x.
                        for (const auto& value : csvNumbers(line))
                            if (value && std::isfinite(*value) && std::abs(*value) < 1e9)
                                step = std::gcd(step, std::llabs(std::llround(*value * 100)));
                    });
    // The step is still 0 when no time or delay other than zero was read; one centisecond then
    // avoids a division by zero in the filter.
    return "fps=100/" + formatInteger(step > 0 ? step : 1);
}

}  // namespace tamarindle
