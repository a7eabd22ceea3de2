/*
 * Answers calls to convert files, run a tool on them or read their QR codes, by giving the work to
 * the job center. run() turns a call into an action and a list of files, refuses what cannot work
 * and submits the rest; wait() holds the job's waiter until it ends and makes one answer of the
 * results, the refusals and the job's failures. Two pieces of state span the calls: the map of
 * waiters not yet finished, which the destructor ends so that their callers are answered, and the
 * quitting flag, which turns new calls away and changes how a cancelled job is reported.
 */
#include "app/shell/ShortcutActions.h"

#include <filesystem>

#include <QCoreApplication>

#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/JobWaiter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/WheelAction.h"
#include "app/shell/Brand.h"
#include "app/shell/ShortcutVocabulary.h"

namespace tamarindle {

namespace {

using Kind = ActionFailure::Kind;

// For code outside the class, which has no tr() of its own: texts are looked up under the class's
// name as context.
QString tr(const char* text) { return QCoreApplication::translate("ShortcutActions", text); }

ActionFailure unsupported() { return {Kind::unsupported, tr("That option isn\u2019t supported.")}; }

}  // namespace

ShortcutActions::ShortcutActions(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The job center lets no job run to its end any more: a call made now is
    // for the next program.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
}

ShortcutActions::~ShortcutActions() {
    // The program is going, maybe before its loop has seen the end of a job
    // that has ended. A call dropped unanswered says the program is quitting,
    // and its caller makes it again to the next program, which would do the
    // work anew: each call still waiting gets its job's end as it stands.
    const auto waits = waits_;
    // The finished handler erases from waits_, which would upset a loop over the map itself if it
    // ran inside endNow(); the copy also keeps each waiter alive meanwhile. The connections still
    // work here, as QObject's own destructor has yet to run.
    for (const auto& [key, waiter] : waits) waiter->endNow();
}

// The handlers capture this object, so they must not be called after it is gone.
ActionsAdaptor::Handlers ShortcutActions::handlers() {
    return {
        .run = [this](const ActionsAdaptor::Call& call, std::shared_ptr<ActionReply> reply) {
            run(call, std::move(reply));
        },
        .showHome = [this] { showHome(); },
    };
}

std::variant<FileUrl, ActionFailure> ShortcutActions::fileOf(const QString& text) {
    // Stays empty, and the text is refused, for a relative path such as photo.png and for a path
    // with a NUL in it, where the system's file calls would stop reading.
    std::optional<FileUrl> file;
    if (text.startsWith(QLatin1String("file:")))
        file = FileUrl::fromAbsoluteString(text.toStdString());
    else if (text.startsWith(QLatin1Char('/')) && !text.contains(QChar(u'\0')))
        file = FileUrl(text.toStdString());
    if (!file)
        return ActionFailure{Kind::invalidArguments,
                             tr("\u201c%1\u201d is neither an absolute path nor a file URL.").arg(text)};
    return *file;
}

std::optional<ActionFailure> ShortcutActions::checkExists(const FileUrl& file) {
    std::error_code error;
    // With an error code the check does not throw; a path that cannot be examined, as in a folder
    // without permission, counts as missing.
    if (std::filesystem::exists(file.path(), error)) return std::nullopt;
    return ActionFailure{Kind::invalidArguments,
                         tr("There is no file at %1.").arg(QString::fromStdString(file.displayPath()))};
}

std::optional<ActionFailure> ShortcutActions::checkConversion(const FileUrl& file, FileFormat target) {
    const auto format = FileFormat::fromUrl(file);
    // A file of unknown format gets no targets, so the search fails and the conversion is refused.
    const auto targets = format ? format->conversionTargets() : std::vector<FileFormat>();
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) return std::nullopt;
    return ActionFailure{Kind::cannotConvert, tr("%1 can\u2019t be converted to %2.")
                                                  .arg(QString::fromStdString(file.displayName()),
                                                       QString::fromStdString(target.displayName()))};
}

std::optional<ActionFailure> ShortcutActions::checkTool(const std::vector<FileUrl>& files, ToolKind tool) {
    std::vector<FileFormat> formats;
    for (const FileUrl& file : files)
        if (const auto format = FileFormat::fromUrl(file)) formats.push_back(*format);
    // One unknown format empties the list: with three files of which two are recognised, the
    // counts differ and every tool is refused. Without files both counts are 0, and the tools are
    // those given for an empty list.
    const auto tools = formats.size() == files.size() ? ToolKind::tools(formats) : std::vector<ToolKind>();
    if (std::find(tools.begin(), tools.end(), tool) != tools.end()) return std::nullopt;
    const QString title = WheelAction::toolTitle(tool);
    // Said of one file (each file of a call is checked alone), it reads for
    // that file.
    return ActionFailure{Kind::toolUnavailable, files.size() == 1
                                                    ? tr("%1 can\u2019t be used with this file.").arg(title)
                                                    : tr("%1 can\u2019t be used with these files.").arg(title)};
}

void ShortcutActions::run(const ActionsAdaptor::Call& call, std::shared_ptr<ActionReply> reply) {
    using Method = ActionsAdaptor::Call::Method;
    if (quitting_) return reply->fail(ActionReply::quitting());
    std::optional<WheelAction> action;
    if (call.method == Method::convertFiles) {
        // A choice the vocabulary does not know leaves the action empty, which is refused below.
        if (const auto format = shortcutVocabulary::format(call.choice.toStdString()))
            action = WheelAction::convert(*format);
    } else if (call.method == Method::runTool) {
        if (const auto tool = shortcutVocabulary::tool(call.choice.toStdString())) action = WheelAction::tool(*tool);
    } else {
        // Any other method reads QR codes, and the call's choice is not looked at.
        action = WheelAction::tool(ToolKind::readQRCode);
    }
    if (!action) return reply->fail(unsupported());

    std::vector<FileUrl> files;
    for (const QString& text : call.files) {
        auto file = fileOf(text);
        // One text that names no file refuses the whole call before a job exists, unlike a missing
        // file, which by itself only drops out of the submission.
        if (const auto* failure = std::get_if<ActionFailure>(&file)) return reply->fail(*failure);
        files.push_back(std::get<FileUrl>(std::move(file)));
    }
    // A tool that combines its files makes one thing of all of them: it
    // takes them all, or the call is refused.
    const bool combines = action->toolKind() && action->toolKind()->combinesFiles();
    // A tool called without files is checked here as well, because the loop further down would
    // have no file to check it with. Either way in means the action is a tool, so toolKind() has a
    // value.
    if (combines || (call.method == Method::runTool && files.empty())) {
        for (const FileUrl& file : files)
            if (auto missing = checkExists(file)) return reply->fail(*missing);
        if (auto refused = checkTool(files, *action->toolKind())) return reply->fail(*refused);
    }

    // Every other file is checked as it would be alone.
    std::vector<Refused> refused;
    std::vector<FileUrl> submitted;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const FileUrl& file = files[index];
        std::optional<ActionFailure> failure = checkExists(file);
        if (!failure && !combines && call.method == Method::convertFiles)
            failure = checkConversion(file, *action->format());
        // Reading QR codes gets neither of these checks: its files need only exist.
        if (!failure && !combines && call.method == Method::runTool) failure = checkTool({file}, *action->toolKind());
        // The index is the place in the call, not among the refusals: when the second of three
        // files is refused it keeps 1, and the first and third are submitted. wait() needs it to
        // put the failures back in order.
        if (failure)
            refused.push_back({index, file, std::move(*failure)});
        else
            submitted.push_back(file);
    }
    // A call without files goes on to the job center with an empty list. Otherwise each file is in
    // one list or the other, so with nothing submitted there is a first refusal to read.
    if (!files.empty() && submitted.empty()) {
        // Nothing to submit: the refusal of the one file, or of each.
        ActionFailure failure = refused.front().failure;
        // A single refusal speaks for itself; with several, the first gives the main message and
        // each is listed with its file.
        if (refused.size() > 1)
            for (const Refused& item : refused)
                failure.failures.append({QString::fromStdString(item.file.absoluteString()), item.failure.message,
                                         item.failure.hint, item.failure.details});
        return reply->fail(failure);
    }

    // The job gets the reply's own stop token, the one wait() later asks whether the caller
    // stopped the job.
    auto waiter = services_.jobs->run(submitted, *action, std::nullopt, reply->stopToken(), call.callerReports);
    // The list of submitted files is moved only here, after the job center has been given it.
    wait(std::move(waiter), std::move(reply), call.method == Method::readQRCodes, std::move(refused),
         std::move(submitted));
}

void ShortcutActions::wait(std::shared_ptr<JobWaiter> waiter, std::shared_ptr<ActionReply> reply, bool qrTexts,
                           std::vector<Refused> refused, std::vector<FileUrl> submitted) {
    // The values are the texts found when QR codes were read, and otherwise the URLs of the files
    // made.
    const auto valuesOf = [qrTexts](const std::vector<FileUrl>& outputs, const std::vector<QRResult>& codes) {
        QStringList values;
        if (qrTexts)
            for (const auto& code : codes) values.append(QString::fromStdString(code.text));
        else
            for (const FileUrl& output : outputs) values.append(QString::fromStdString(output.absoluteString()));
        return values;
    };
    // Owns the reply and both lists, because run() has usually returned when the job ends. The
    // waiter comes as an argument: held here, it would be kept alive by its own connection.
    const auto answer = [this, reply, valuesOf, refused = std::move(refused),
                         submitted = std::move(submitted)](const JobWaiter& waiter) {
        // Read without a check, so the answer may be made only once the waiter has finished.
        const JobWaiter::Outcome& outcome = *waiter.outcome();
        const auto* failure = std::get_if<ConversionFailure>(&outcome);
        // A job cancelled during quitting, without the caller having asked for it, was ended by
        // the program and is reported as failed, with what it had made. This test must precede the
        // plain one below, which would take the case as well.
        if (failure && failure->isCancelled() && quitting_ && !reply->stopToken().stop_requested())
            return reply->fail(quitCancelled(
                waiter.job(), waiter.job() ? valuesOf(waiter.job()->outputs(), waiter.job()->qr()) : QStringList()));
        if (failure && failure->isCancelled()) return reply->fail({Kind::cancelled, tr("The job was cancelled.")});
        // One file refused beforehand is enough to make the answer a failure, even when the job
        // itself succeeded; the values then travel with the failure.
        if (!failure && refused.empty()) {
            const auto& result = std::get<ToolResult>(outcome);
            QStringList notices;
            for (const auto& notice : result.notices) notices.append(QString::fromStdString(notice));
            return reply->succeed(valuesOf(result.outputs, result.qr), notices);
        }
        // Some files failed: what the others gave, and each failure where
        // its file stood among those of the call (one of no file first).
        std::vector<std::pair<std::size_t, ActionItemFailure>> failures;
        for (const Refused& item : refused)
            failures.emplace_back(item.index, ActionItemFailure{QString::fromStdString(item.file.absoluteString()),
                                                                item.failure.message, item.failure.hint,
                                                                item.failure.details});
        ActionFailure failed{Kind::failed, failure ? QString::fromStdString(failure->message()) : QString()};
        // Without a job, the answer has only the refusals and the outcome's message.
        if (const auto& job = waiter.job()) {
            failed.values = valuesOf(job->outputs(), job->qr());
            failed.notices = job->notices();
            for (const Job::Failure& item : job->failures()) {
                std::size_t index = 0;
                if (item.file) {
                    // Its place among the files submitted, moved past each
                    // refused file that stood before it.
                    index = static_cast<std::size_t>(std::find(submitted.begin(), submitted.end(), *item.file) -
                                                     submitted.begin());
                    // Relies on the refusals being in ascending order. With files 0 to 4 in the
                    // call and 1 and 3 refused, file 4 is at place 2 among those submitted;
                    // refusal 1 moves it to 3, then refusal 3 moves it to 4.
                    for (const Refused& before : refused)
                        if (before.index <= index) ++index;
                }
                const QString file = item.file ? QString::fromStdString(item.file->absoluteString()) : QString();
                failures.emplace_back(index, ActionItemFailure{file, item.message, item.hint.value_or(QString()),
                                                               item.details.value_or(QString())});
            }
        }
        // Being stable, the sort leaves failures of equal place in the order they were gathered,
        // refusals before the job's own.
        std::stable_sort(failures.begin(), failures.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, item] : failures) failed.failures.append(item);
        // The first failure in the order of the call gives the answer its message, in place of the
        // job's; that one remains only when no failure is listed.
        if (!failed.failures.isEmpty()) {
            failed.message = failed.failures.front().message;
            failed.hint = failed.failures.front().hint;
            failed.details = failed.failures.front().details;
        }
        reply->fail(failed);
    };
    // A waiter that has already finished is answered at once, as a connection made now could miss
    // its signal.
    if (waiter->isFinished()) return answer(*waiter);
    JobWaiter* key = waiter.get();
    // The map keeps the waiter alive until it finishes, while the handler holds only the bare
    // pointer as a key.
    waits_.emplace(key, waiter);
    connect(key, &JobWaiter::finished, this, [this, key, answer] {
        const auto found = waits_.find(key);
        if (found == waits_.end()) return;
        const auto waiter = found->second;
        // Taken out before the answer goes, so that a repeated signal finds nothing and the reply
        // is answered once; the local copy keeps the waiter alive until then.
        waits_.erase(found);
        answer(*waiter);
    });
}

// The kind is failed, not cancelled, since the caller did not stop the job. The sentence also
// stands in the list as a failure that belongs to no file.
ActionFailure ShortcutActions::quitCancelled(const std::shared_ptr<Job>& job, QStringList values) {
    const QString sentence = tr("%1 quit before the job was finished.").arg(Brand::appName());
    ActionFailure failure{Kind::failed, sentence};
    failure.values = std::move(values);
    if (job) failure.notices = job->notices();
    failure.failures.append({QString(), sentence, QString(), QString()});
    return failure;
}

void ShortcutActions::showHome() {
    // Does nothing when no function for the window was given or when it returns null.
    if (auto* mainWindow = services_.mainWindow ? services_.mainWindow() : nullptr) mainWindow->show(MainSection::home);
}

}  // namespace tamarindle
