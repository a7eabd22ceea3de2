#include "app/shell/ShortcutActions.h"

#include <filesystem>

#include <QCoreApplication>

#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/JobWaiter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/WheelAction.h"
#include "app/shell/ShortcutVocabulary.h"

namespace tamarindle {

namespace {

using Kind = ActionFailure::Kind;

QString tr(const char* text) { return QCoreApplication::translate("ShortcutActions", text); }

ActionFailure unsupported() { return {Kind::unsupported, tr("That option isn\u2019t supported.")}; }

}  // namespace

ShortcutActions::ShortcutActions(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

ShortcutActions::~ShortcutActions() = default;

ActionsAdaptor::Handlers ShortcutActions::handlers() {
    return {
        .run = [this](const ActionsAdaptor::Call& call, std::shared_ptr<ActionReply> reply) {
            run(call, std::move(reply));
        },
        .showHome = [this] { showHome(); },
    };
}

std::variant<std::vector<FileUrl>, ActionFailure> ShortcutActions::filesOf(const QStringList& texts) {
    std::vector<FileUrl> files;
    for (const QString& text : texts) {
        std::optional<FileUrl> file;
        if (text.startsWith(QLatin1String("file:")))
            file = FileUrl::fromAbsoluteString(text.toStdString());
        else if (text.startsWith(QLatin1Char('/')) && !text.contains(QChar(u'\0')))
            file = FileUrl(text.toStdString());
        if (!file)
            return ActionFailure{Kind::invalidArguments,
                                 tr("\u201c%1\u201d is neither an absolute path nor a file URL.").arg(text)};
        std::error_code error;
        if (!std::filesystem::exists(file->path(), error))
            return ActionFailure{Kind::invalidArguments,
                                 tr("There is no file at %1.").arg(QString::fromStdString(file->displayPath()))};
        files.push_back(std::move(*file));
    }
    return files;
}

std::optional<ActionFailure> ShortcutActions::checkConversion(const std::vector<FileUrl>& files, FileFormat target) {
    for (const FileUrl& file : files) {
        const auto format = FileFormat::fromUrl(file);
        const auto targets = format ? format->conversionTargets() : std::vector<FileFormat>();
        if (std::find(targets.begin(), targets.end(), target) != targets.end()) return std::nullopt;
    }
    if (files.empty()) return std::nullopt;
    return ActionFailure{Kind::cannotConvert, tr("%1 can\u2019t be converted to %2.")
                                                  .arg(QString::fromStdString(files.front().displayName()),
                                                       QString::fromStdString(target.displayName()))};
}

std::optional<ActionFailure> ShortcutActions::checkTool(const std::vector<FileUrl>& files, ToolKind tool) {
    std::vector<FileFormat> formats;
    for (const FileUrl& file : files)
        if (const auto format = FileFormat::fromUrl(file)) formats.push_back(*format);
    const auto tools = formats.size() == files.size() ? ToolKind::tools(formats) : std::vector<ToolKind>();
    if (std::find(tools.begin(), tools.end(), tool) != tools.end()) return std::nullopt;
    return ActionFailure{Kind::toolUnavailable,
                         tr("%1 can\u2019t be used with these files.").arg(WheelAction::toolTitle(tool))};
}

void ShortcutActions::run(const ActionsAdaptor::Call& call, std::shared_ptr<ActionReply> reply) {
    using Method = ActionsAdaptor::Call::Method;
    std::optional<WheelAction> action;
    if (call.method == Method::convertFiles) {
        if (const auto format = shortcutVocabulary::format(call.choice.toStdString()))
            action = WheelAction::convert(*format);
    } else if (call.method == Method::runTool) {
        if (const auto tool = shortcutVocabulary::tool(call.choice.toStdString())) action = WheelAction::tool(*tool);
    } else {
        action = WheelAction::tool(ToolKind::readQRCode);
    }
    if (!action) return reply->fail(unsupported());

    auto files = filesOf(call.files);
    if (const auto* failure = std::get_if<ActionFailure>(&files)) return reply->fail(*failure);
    const auto& urls = std::get<std::vector<FileUrl>>(files);
    std::optional<ActionFailure> refused;
    if (call.method == Method::convertFiles) refused = checkConversion(urls, *action->format());
    if (call.method == Method::runTool) refused = checkTool(urls, *action->toolKind());
    if (refused) return reply->fail(*refused);

    auto waiter = services_.jobs->run(urls, *action, std::nullopt, reply->stopToken());
    wait(std::move(waiter), std::move(reply), call.method == Method::readQRCodes);
}

void ShortcutActions::wait(std::shared_ptr<JobWaiter> waiter, std::shared_ptr<ActionReply> reply, bool qrTexts) {
    const auto valuesOf = [qrTexts](const std::vector<FileUrl>& outputs, const std::vector<QRResult>& codes) {
        QStringList values;
        if (qrTexts)
            for (const auto& code : codes) values.append(QString::fromStdString(code.text));
        else
            for (const FileUrl& output : outputs) values.append(QString::fromStdString(output.absoluteString()));
        return values;
    };
    const auto answer = [reply, valuesOf](const JobWaiter& waiter) {
        const JobWaiter::Outcome& outcome = *waiter.outcome();
        if (const auto* failure = std::get_if<ConversionFailure>(&outcome)) {
            if (failure->isCancelled()) return reply->fail({Kind::cancelled, tr("The job was cancelled.")});
            ActionFailure failed{Kind::failed, QString::fromStdString(failure->message()),
                                 QString::fromStdString(failure->recoverySuggestion().value_or(std::string())),
                                 QString::fromStdString(failure->details().value_or(std::string()))};
            // A job of several files keeps what the others gave, and names
            // each file that failed.
            if (const auto& job = waiter.job()) {
                failed.values = valuesOf(job->outputs(), job->qr());
                failed.notices = job->notices();
                for (const Job::Failure& item : job->failures())
                    failed.failures.append({item.file ? QString::fromStdString(item.file->absoluteString()) : QString(),
                                            item.message, item.hint.value_or(QString()),
                                            item.details.value_or(QString())});
            }
            return reply->fail(failed);
        }
        const auto& result = std::get<ToolResult>(outcome);
        QStringList notices;
        for (const auto& notice : result.notices) notices.append(QString::fromStdString(notice));
        reply->succeed(valuesOf(result.outputs, result.qr), notices);
    };
    if (waiter->isFinished()) return answer(*waiter);
    JobWaiter* key = waiter.get();
    waits_.emplace(key, waiter);
    connect(key, &JobWaiter::finished, this, [this, key, answer] {
        const auto found = waits_.find(key);
        if (found == waits_.end()) return;
        const auto waiter = found->second;
        waits_.erase(found);
        answer(*waiter);
    });
}

void ShortcutActions::showHome() {
    if (auto* mainWindow = services_.mainWindow ? services_.mainWindow() : nullptr) mainWindow->show(MainSection::home);
}

}  // namespace tamarindle
