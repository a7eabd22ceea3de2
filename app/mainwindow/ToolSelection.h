#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/FileUrl.h"
#include "core/ToolKind.h"

namespace tamarindle {

// What starting a tool from the Tools section asks and checks: the file
// chooser's wording and filter, and whether the chosen files suit the tool.
namespace toolSelection {

// The file chooser for a tool: titled with the tool, a message, and the name
// patterns of every format the tool accepts. Several files, no folders.
struct ChooserRequest {
    QString title;
    // "Choose two or more files." for a tool that needs several, else the
    // tool's description.
    QString message;
    QStringList patterns;
};

// Why a selection cannot be used: the alert's message and informative text.
struct Refusal {
    QString message;
    QString informative;

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

ChooserRequest chooserRequest(ToolKind tool);

// None when every file names a format and the tool is offered for those
// formats; else why not.
std::optional<Refusal> check(ToolKind tool, const std::vector<FileUrl>& files);

}  // namespace toolSelection

}  // namespace tamarindle
