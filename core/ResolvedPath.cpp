/*
 * Moves components one by one from a queue to the resolved path and looks at the disk only when a
 * ".." comes up. A folder before it is simply left; a link is replaced by its target's components,
 * which go back through the same loop.
 */
#include "core/ResolvedPath.h"

#include <sys/stat.h>

#include <deque>
#include <system_error>

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// As many links as the system follows in one path (its ELOOP limit).
constexpr int kMaximumLinks = 40;

std::deque<fs::path> componentsOf(const fs::path& path) {
    std::deque<fs::path> components;
    for (const fs::path& component : path.relative_path())
        if (!component.empty() && component != ".") components.push_back(component);
    return components;
}

}  // namespace

fs::path resolvedPath(const fs::path& absolute) {
    fs::path resolved = absolute.root_path();
    std::deque<fs::path> pending = componentsOf(absolute);
    int links = 0;
    while (!pending.empty()) {
        const fs::path component = std::move(pending.front());
        pending.pop_front();
        if (component != "..") {
            resolved /= component;
            continue;
        }
        // The root is its own parent, so ".." has no effect there.
        if (resolved == resolved.root_path()) continue;
        struct stat status {};
        const bool found = ::lstat(resolved.c_str(), &status) == 0;
        if (found && S_ISDIR(status.st_mode)) {
            resolved = resolved.parent_path();
            continue;
        }
        std::error_code error;
        // Only links count towards the limit. A failed read_symlink also gives an empty path, so
        // it ends in the same fallback.
        const fs::path target = found && S_ISLNK(status.st_mode) && ++links <= kMaximumLinks
                                    ? fs::read_symlink(resolved, error)
                                    : fs::path();
        if (target.empty()) {
            resolved /= component;
            for (const fs::path& rest : pending) resolved /= rest;
            return resolved;
        }
        // The link gives way to its target, whose own steps come first.
        pending.push_front(component);
        const std::deque<fs::path> steps = componentsOf(target);
        pending.insert(pending.begin(), steps.begin(), steps.end());
        // For "/a/link/../p" with link leading to "b/c", the walk restarts at "/a" with b, c,
        // "..", p pending and ends at "/a/b/p".
        resolved = target.is_absolute() ? target.root_path() : resolved.parent_path();
    }
    // componentsOf drops the empty last component of "/a/b/", so the closing separator is put back
    // here.
    if (!absolute.has_filename() && resolved != resolved.root_path()) resolved /= "";
    return resolved;
}

}  // namespace tamarindle
