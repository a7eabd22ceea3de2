#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/Descriptor.h"

namespace tamarindle {

// A file handed to one of the program's actions from outside: where it may
// lie, its name, and its bytes for when it lies nowhere we can use.
struct IntentFile {
    // Reads up to `size` bytes into `buffer`; 0 at the end. Throws
    // std::system_error when reading fails.
    using Reader = std::function<std::size_t(char* buffer, std::size_t size)>;

    std::optional<std::filesystem::path> path;
    std::string name;
    Reader read;

    static IntentFile atPath(std::filesystem::path path);
    static IntentFile fromBytes(std::string name, std::string bytes);
    // Reads the descriptor (standard input, say) to its end; not closed.
    static IntentFile fromDescriptor(std::string name, int descriptor);
};

// The name given cannot name a file: nothing is copied.
class IntentNameUnsupported : public std::runtime_error {
public:
    IntentNameUnsupported();
};

// Where resolveIntentFile put the file, and whether that is a copy of ours.
struct ResolvedIntentFile {
    std::filesystem::path path;
    bool isCopy = false;
    // A copy's request mark, locked while this is open: hold it for as long
    // as the request lives.
    Descriptor request;
};

// The folder that holds the copies: <cache home>/com.tamarindle.Tamarindle/
// Tamarindle-Intents.
std::filesystem::path intentsFolder(const std::filesystem::path& cacheHome);

// A file that exists at its path is used where it is. Otherwise its bytes are
// copied into a new folder of its own, intentsFolder()/<UUID>/<name>, where
// the name is the last component of `name` (trailing slashes ignored; "",
// ".", ".." and "/" are IntentNameUnsupported, checked before anything is
// made). The copy's folder is marked as a live request's (requestMarkOf(),
// locked while `request` is open). Folders are made 0700; the program's two folders, when they exist,
// must be real folders owned by this user, the Intents folder open to nobody
// else and the program's folder writable by nobody else (others could move
// the Intents folder aside otherwise), and the copy is a new file (no
// link followed, none replaced) of mode 0600. A failure leaves no copy and
// no folder behind and throws std::system_error. `created` learns the copy's
// path as soon as the file exists, before its bytes are written (for a caller
// that must remove it when interrupted).
ResolvedIntentFile resolveIntentFile(const IntentFile& file, const std::filesystem::path& cacheHome,
                                     const std::function<void(const std::filesystem::path& copy)>& created = {});

// Removes a copy's request mark, the copy, and its folder when that is left
// empty (results written beside the copy stay, and so does their folder).
// Failures are ignored.
void removeIntentCopy(const std::filesystem::path& copy);

// "<Intents>/<UUID>.request", the mark of the request a copy was made for.
std::filesystem::path requestMarkOf(const std::filesystem::path& copy);

// Removes the copies' folders of requests that are gone without ending (a
// verb killed while it waited): those whose mark nobody holds any more.
// Folders of requests that ended, with the results kept beside their copy,
// have no mark and stay. Does nothing unless the program's folders pass the
// checks above. Never fails.
void removeAbandonedIntentCopies(const std::filesystem::path& cacheHome) noexcept;

}  // namespace tamarindle
