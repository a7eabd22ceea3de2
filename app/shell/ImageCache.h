#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

#include <QImage>

namespace tamarindle {

// Pictures drawn again and again with the same few inputs (symbols in a long
// list, the tray icon at each size), kept by those inputs. Only a few are
// ever asked for, so the cache stays small; past `limit` it starts over.
// Any thread.
template <typename Key>
class ImageCache {
public:
    explicit ImageCache(std::size_t limit) : limit_(limit) {}

    template <typename Draw>
    QImage get(Key key, Draw&& draw) {
        std::lock_guard guard(lock_);
        if (const auto found = images_.find(key); found != images_.end()) return found->second;
        if (images_.size() >= limit_) images_.clear();
        return images_.emplace(std::move(key), std::forward<Draw>(draw)()).first->second;
    }

private:
    const std::size_t limit_;
    std::mutex lock_;
    std::map<Key, QImage> images_;  // guarded by lock_
};

}  // namespace tamarindle
