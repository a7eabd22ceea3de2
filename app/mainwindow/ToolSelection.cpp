/*
 * Words the file chooser for a tool and decides whether the chosen files suit it. chooserRequest()
 * gathers name patterns from the formats the tool accepts; check() goes the other way, from files
 * to formats to the tools offered for them. Neither keeps any state.
 */
#include "app/mainwindow/ToolSelection.h"

#include <algorithm>

#include <QCoreApplication>

#include "app/jobs/FormatVocabulary.h"
#include "app/jobs/ToolVocabulary.h"
#include "app/jobs/WheelAction.h"

namespace tamarindle::toolSelection {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ToolSelection", text); }

}  // namespace

ChooserRequest chooserRequest(ToolKind tool) {
    ChooserRequest request{
        .title = WheelAction::toolTitle(tool),
        .message = toolNeedsSeveralFiles(tool) ? tr("Choose two or more files.") : toolBlurb(tool),
        .patterns = {},
    };
    for (const FileFormat format : acceptedFormats(tool)) request.patterns += contentTypes(format);
    return request;
}

std::optional<Refusal> check(ToolKind tool, const std::vector<FileUrl>& files) {
    std::vector<FileFormat> formats;
    for (const FileUrl& file : files)
        if (const auto format = FileFormat::fromUrl(file)) formats.push_back(*format);
    // A file of no known format adds nothing to the list, so three files with two formats are
    // refused without asking which tools are offered. An empty selection passes this test (0 ==
    // 0); ToolsView::chooseFiles() returns before it gets here.
    if (formats.size() == files.size()) {
        const auto offered = ToolKind::tools(formats);
        if (std::find(offered.begin(), offered.end(), tool) != offered.end()) return std::nullopt;
    }
    return Refusal{
        .message = tr("%1 can’t use this selection").arg(WheelAction::toolTitle(tool)),
        .informative = toolNeedsSeveralFiles(tool)
                           ? tr("Choose two or more files of a supported type.")
                           : tr("Choose files of a supported type. Editing tools work on one file at a time."),
    };
}

}  // namespace tamarindle::toolSelection
