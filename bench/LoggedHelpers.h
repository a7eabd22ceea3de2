#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/ConversionFailure.h"
#include "core/WholeFile.h"

// What the media benchmarks share: a helper folder that logs every ffmpeg
// command line before it runs the real ffmpeg, and the printing of those
// lines, quoted for a shell, for bare runs beside the benchmark's own.
namespace tamarindle::bench {

namespace fs = std::filesystem;

inline fs::path makeFolder(const fs::path& inside, const char* name) {
    std::string pattern = (inside / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

// A helper folder in `folder` whose ffmpeg writes its arguments to
// ffmpeg.log there before it runs the real one; ffprobe is the real one.
inline fs::path loggingHelpers(const fs::path& real, const fs::path& folder) {
    const fs::path log = folder / "ffmpeg.log";
    std::ofstream(folder / "ffmpeg") << "#!/bin/sh\nfor a; do printf '%s\\037' \"$a\"; done >> '" << log.string()
                                     << "'\necho >> '" << log.string() << "'\nexec '" << (real / "ffmpeg").string()
                                     << "' \"$@\"\n";
    fs::permissions(folder / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(real / "ffprobe", folder / "ffprobe");
    return folder;
}

inline std::string shellQuoted(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "-_./:=+,@%") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Prints every line of the log as "ffmpeg" and its quoted arguments.
inline void printCommandLines(const fs::path& log) {
    std::string text;
    try {
        text = readWholeFile(log);
    } catch (const ConversionFailure&) {
        return;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = "ffmpeg";
        std::size_t word = start;
        for (std::size_t at = start; at < end; ++at) {
            if (text[at] != '\x1f') continue;
            line += " " + shellQuoted(text.substr(word, at - word));
            word = at + 1;
        }
        std::printf("%s\n", line.c_str());
        start = end + 1;
    }
}

}  // namespace tamarindle::bench
