#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/jobs/Job.h"
#include "core/FileUrl.h"

namespace tamarindle {

// What one job's row shows and offers, worked out from the job, whether its
// files exist and the time now: the rows only draw it. Made again whenever
// the job changes, the window is activated or a minute passes, and when its
// context menu is asked for, so deleted files lose their commands.
struct JobRowModel {
    enum class StateIcon { clock, spinner, checkmark, warning, failed, cancelled };
    // secondary: faded text; platform: the style's own (the spinner).
    enum class Tint { secondary, platform, green, orange, red };
    enum class Bar { none, indeterminate, determinate };
    enum class Button { cancel, showInFiles, open, quickPreview, showQrResults };
    enum class MenuItem { cancel, showInFiles, downloadAgain, runAgain, showOriginals, divider, remove };

    struct Problem {
        // "<source>: <message>".
        QString line;
        // The technical details, at most `detailLines` lines.
        std::optional<QString> details;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    using FileExists = std::function<bool(const FileUrl&)>;

    static constexpr int detailLines = 6;

    // Looks for no more files than the commands need: a finished job of
    // many files costs its row a few checks, not one for each of them.
    static JobRowModel from(const Job& job, const FileExists& fileExists, Job::TimePoint now);
    // The files that exist, in order: what a command acts on when chosen.
    static std::vector<FileUrl> existing(const std::vector<FileUrl>& files, const FileExists& fileExists);

    // The symbol's name in :/icons/ (none for the spinner) and its colour.
    static std::string_view symbolOf(StateIcon icon);
    static Tint tintOf(StateIcon icon);
    static QString textOf(Button button);
    static QString textOf(MenuItem item);

    StateIcon stateIcon = StateIcon::clock;
    // The stored, untranslated state name: "queued" … "cancelled".
    QString stateName;
    QString title;
    QString subtitle;
    // How long ago the job finished ("5 minutes ago"); empty while it has not.
    QString finished;
    Bar bar = Bar::none;
    double progress = 0;
    QString status;
    bool statusIsError = false;
    QStringList notices;
    // "<n> problems", empty when the failed files are not listed.
    QString problemsTitle;
    std::vector<Problem> problems;
    std::vector<Button> buttons;
    std::vector<MenuItem> menu;

    friend bool operator==(const JobRowModel&, const JobRowModel&) = default;
};

}  // namespace tamarindle
