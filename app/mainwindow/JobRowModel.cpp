/*
 * Turns a job into the plain values a row draws, and gives icons, buttons and menu items their
 * symbols, tints and texts. In from(), the state, texts and problems are filled in for any job;
 * the commands come last, and for an ended job they depend on which files fileExists still finds.
 * Nothing is kept between calls, and the time is passed in, so two models can be compared to see
 * whether a row has changed.
 */
#include "app/mainwindow/JobRowModel.h"

#include <QCoreApplication>

#include "app/shell/FormatRelative.h"

namespace tamarindle {

namespace {

// The translations are filed under the context "JobActivityRow"; another name here would no longer
// find them.
QString tr(const char* text) { return QCoreApplication::translate("JobActivityRow", text); }

// The first `limit` lines, an ellipsis ending the last one when more follow.
QString firstLines(const QString& text, int limit) {
    // Starting at -1 makes the first search begin at 0. With a limit of 2, "a\nb\nc" finds line
    // ends at 1 and 3 and keeps the first 3 characters, "a\nb". A text with fewer line ends than
    // the limit comes back whole.
    qsizetype end = -1;
    for (int line = 0; line < limit; ++line) {
        end = text.indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0) return text;
    }
    return text.left(end) + QChar(0x2026);
}

JobRowModel::StateIcon iconOf(const Job& job) {
    switch (job.state()) {
    case Job::State::queued:
        return JobRowModel::StateIcon::clock;
    case Job::State::running:
        return JobRowModel::StateIcon::spinner;
    case Job::State::succeeded:
        // A job can succeed although some of its files failed; it then gets the warning.
        return job.failures().empty() ? JobRowModel::StateIcon::checkmark : JobRowModel::StateIcon::warning;
    case Job::State::failed:
        return JobRowModel::StateIcon::failed;
    case Job::State::cancelled:
        return JobRowModel::StateIcon::cancelled;
    }
    // Reached only by a value that is none of the enumerators.
    return JobRowModel::StateIcon::clock;
}

// How many of the files exist, counted up to `enough`.
std::size_t existingUpTo(const std::vector<FileUrl>& files, const JobRowModel::FileExists& fileExists,
                         std::size_t enough) {
    // The result is capped: with `enough` at 2, a 2 means two or more. Missing files don't count,
    // so a list of deleted files is walked to its end.
    std::size_t found = 0;
    for (auto file = files.begin(); file != files.end() && found < enough; ++file)
        if (fileExists(*file)) ++found;
    return found;
}

}  // namespace

JobRowModel JobRowModel::from(const Job& job, const FileExists& fileExists, Job::TimePoint now) {
    JobRowModel model;
    model.stateIcon = iconOf(job);
    model.stateName = QString::fromLatin1(Job::rawValue(job.state()));
    model.title = job.title();
    model.subtitle = job.subtitle();
    if (job.finishedAt()) model.finished = formatRelative(*job.finishedAt(), now);
    if (job.state() == Job::State::queued) model.bar = Bar::indeterminate;
    if (job.state() == Job::State::running) model.bar = Bar::determinate;
    model.progress = job.progress();
    model.status = job.statusText();
    model.statusIsError = job.state() == Job::State::failed;
    model.notices = job.notices();

    const auto& failures = job.failures();
    // A failed job with one failure gets no problem list. With two failures it does, and so does a
    // succeeded job with just one.
    const bool statusIsTheFailure = job.state() == Job::State::failed && failures.size() == 1;
    if (!failures.empty() && !statusIsTheFailure) {
        model.problemsTitle =
            QCoreApplication::translate("JobActivityRow", "%n problems", nullptr, int(failures.size()));
        for (const Job::Failure& failure : failures) {
            // Both values go into one arg() call, so a "%2" within the source's name is not taken
            // for a place marker.
            Problem problem{tr("%1: %2").arg(failure.source, failure.message), std::nullopt};
            // Missing and empty details both leave the problem without any.
            if (failure.details && !failure.details->isEmpty())
                problem.details = firstLines(*failure.details, detailLines);
            model.problems.push_back(std::move(problem));
        }
    }

    // An active job offers cancelling alone and returns before any file is looked for.
    if (job.isActive()) {
        model.buttons = {Button::cancel};
        model.menu = {MenuItem::cancel};
        return model;
    }
    // None, one or several: Open is for a job with one result left.
    const std::size_t outputs = existingUpTo(job.outputs(), fileExists, 2);
    const bool anySource = existingUpTo(job.sources(), fileExists, 1) > 0;
    if (outputs > 0) {
        model.buttons.push_back(Button::showInFiles);
        // Of three outputs with two deleted, the count is 1 and Open is offered; with all three
        // there it stops at 2 and Open is left out.
        if (outputs == 1) model.buttons.push_back(Button::open);
        model.buttons.push_back(Button::quickPreview);
        model.menu.push_back(MenuItem::showInFiles);
    }
    if (!job.qr().empty()) model.buttons.push_back(Button::showQrResults);
    if (job.download()) model.menu.push_back(MenuItem::downloadAgain);
    if (anySource) {
        model.menu.push_back(MenuItem::runAgain);
        model.menu.push_back(MenuItem::showOriginals);
    }
    model.menu.push_back(MenuItem::divider);
    model.menu.push_back(MenuItem::remove);
    return model;
}

// Unlike the capped count above, this checks each file, since a command needs the whole list.
std::vector<FileUrl> JobRowModel::existing(const std::vector<FileUrl>& files, const FileExists& fileExists) {
    std::vector<FileUrl> kept;
    for (const FileUrl& file : files)
        if (fileExists(file)) kept.push_back(file);
    return kept;
}

// The views point to string literals, so they stay valid after the call.
std::string_view JobRowModel::symbolOf(StateIcon icon) {
    switch (icon) {
    case StateIcon::clock:
        return "clock";
    case StateIcon::spinner:
        return {};
    case StateIcon::checkmark:
        return "checkmark.circle.fill";
    case StateIcon::warning:
        return "exclamationmark.circle.fill";
    case StateIcon::failed:
        return "xmark.octagon.fill";
    case StateIcon::cancelled:
        return "minus.circle";
    }
    return {};
}

JobRowModel::Tint JobRowModel::tintOf(StateIcon icon) {
    switch (icon) {
    case StateIcon::clock:
    case StateIcon::cancelled:
        return Tint::secondary;
    case StateIcon::spinner:
        return Tint::platform;
    case StateIcon::checkmark:
        return Tint::green;
    case StateIcon::warning:
        return Tint::orange;
    case StateIcon::failed:
        return Tint::red;
    }
    return Tint::secondary;
}

QString JobRowModel::textOf(Button button) {
    switch (button) {
    case Button::cancel:
        return tr("Cancel");
    case Button::showInFiles:
        return tr("Show in Files");
    case Button::open:
        return tr("Open");
    case Button::quickPreview:
        return tr("Quick Preview");
    case Button::showQrResults:
        return tr("Show QR Results");
    }
    return {};
}

// Cancel and Show in Files use the same source text and context as their buttons, so one
// translation serves both.
QString JobRowModel::textOf(MenuItem item) {
    switch (item) {
    case MenuItem::cancel:
        return tr("Cancel");
    case MenuItem::showInFiles:
        return tr("Show in Files");
    case MenuItem::downloadAgain:
        return tr("Download Again…");
    case MenuItem::runAgain:
        return tr("Run Again");
    case MenuItem::showOriginals:
        return tr("Show Originals");
    case MenuItem::divider:
        // A divider has no text, so it must be recognised by the item itself.
        return {};
    case MenuItem::remove:
        return tr("Remove from Activity");
    }
    return {};
}

}  // namespace tamarindle
