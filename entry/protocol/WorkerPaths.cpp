/*
 * Judges paths purely as text, without touching the file system. Both checks refuse a candidate
 * not already in normal form, whereas the caller's folders are normalized first, then compared.
 */
#include "entry/protocol/WorkerPaths.h"

#include <string>
#include <string_view>

#include "core/OutputTransaction.h"
#include "core/Uuid.h"

namespace tamarindle::worker {

namespace fs = std::filesystem;

namespace {

bool isPlainAbsolute(const fs::path& path) {
    const std::string& text = path.native();
    // Normalizing keeps a trailing separator, so "/out/" would equal its normal form and needs its
    // own test.
    return text.size() > 1 && text.front() == '/' && text.back() != '/' && text.find('\0') == std::string::npos &&
           path.lexically_normal().native() == text;
}

// The folder as the worker would write it: normal, without a trailing
// separator (the root stays "/").
std::string comparable(const fs::path& folder) {
    // "/out/." normalizes to "/out/", which the loop cuts to "/out".
    std::string text = folder.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

bool isStagingFolderIn(const fs::path& folder, const std::vector<fs::path>& parents) {
    if (!isPlainAbsolute(folder)) return false;
    const std::string name = folder.filename().native();
    const std::string_view prefix = OutputTransaction::stagingPrefix;
    if (!name.starts_with(prefix)) return false;
    const std::string uuid = name.substr(prefix.size());
    const auto parsed = Uuid::parse(uuid);
    // Writing the parsed value back and comparing admits only the spelling that text() produces.
    if (!parsed || parsed->text() != uuid) return false;
    const std::string parent = folder.parent_path().native();
    for (const fs::path& allowed : parents)
        if (!allowed.empty() && comparable(allowed) == parent) return true;
    return false;
}

bool liesInside(const fs::path& item, const std::vector<fs::path>& folders) {
    if (!isPlainAbsolute(item)) return false;
    for (const fs::path& folder : folders) {
        // An empty folder would become "/" below and match every absolute path.
        if (folder.empty()) continue;
        std::string inside = comparable(folder);
        // With the separator, "/out" matches "/out/a.png" but neither "/outer/a.png" nor "/out"
        // itself.
        if (inside != "/") inside += '/';
        if (item.native().starts_with(inside)) return true;
    }
    return false;
}

}  // namespace tamarindle::worker
