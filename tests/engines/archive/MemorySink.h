#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engines/archive/ArchiveSink.h"

namespace tamarindle::test {

// A destination that keeps every entry and its data in memory, answering the
// transcoder's questions as told.
class MemorySink : public ArchiveSink {
public:
    struct Entry {
        ArchiveItem item;
        std::string data;
    };

    explicit MemorySink(bool streams = true) : streams_(streams) {}

    bool storesHardLinks() const override { return true; }
    bool streamsDirectly() const override { return streams_; }
    bool keepsMacOSXFolder() const override { return false; }

    void add(const ArchiveItem& item, const EntryReader& reader) override {
        entries.push_back({item, {}});
        if (!reader) return;
        std::vector<uint8_t> area(areaSize);
        for (;;) {
            const size_t n = reader(area);
            if (n == 0) break;
            entries.back().data.append(reinterpret_cast<const char*>(area.data()), n);
            if (afterRead) afterRead(entries.back().data.size());
        }
    }

    void addAppleDouble(const std::string&, const EntryReader&) override {}
    void finish() override { finished = true; }

    std::vector<Entry> entries;
    bool finished = false;
    size_t areaSize = 65'536;
    // Called after every read with the entry's byte count so far.
    std::function<void(size_t)> afterRead;

private:
    bool streams_;
};

}  // namespace tamarindle::test
