#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "app/jobs/WheelAction.h"
#include "core/FileUrl.h"

namespace tamarindle {

// What the action picker shows for a set of files: the header, the two
// groups of actions and the footer. Made afresh from the files each time the
// picker is built.
struct PickerModel {
    // The file name of a single file, else "<n> files".
    QString title;
    // The conversions, present only when every file has one known format.
    std::vector<WheelAction> conversions;
    // The tools that apply to the files' formats.
    std::vector<WheelAction> tools;
    // "Results are saved beside the originals." or "... to your output folder."
    QString footer;
    // When every file handed over was missing: what the picker says instead
    // of its groups.
    struct NotFound {
        QString title;
        QString description;
    };
    std::optional<NotFound> notFound;
    // When some were: the line that names those left out; empty otherwise.
    QString leftOut;

    // `outputFolder` is Preferences::usableOutputFolder(); `missing` are the
    // files handed over that were not there, apart from `files`. The title
    // names the files, else the missing ones.
    static PickerModel make(const std::vector<FileUrl>& files, const std::optional<FileUrl>& outputFolder,
                            const std::vector<FileUrl>& missing = {});

    // No action applies: the picker says "Nothing to Do Here" (or that the
    // files are not there).
    bool isEmpty() const { return conversions.empty() && tools.empty(); }

    // A tile's text: the target's raw value in capitals for a conversion
    // ("PNG", "7Z"), the tool's short title for a tool ("Crop").
    static QString tileText(WheelAction action);
};

}  // namespace tamarindle
