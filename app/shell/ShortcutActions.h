#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QObject>
#include <QStringList>

#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ToolKind.h"
#include "platform/desktop/ActionsAdaptor.h"

namespace tamarindle {

class JobCenter;
class JobWaiter;
class MainWindowPort;

// The program's actions for other programs (ActionsAdaptor) and the
// command-line verbs: convert files, run a tool, read QR codes, show Home.
// Each file action checks its choice and its files before anything is
// submitted, then runs one ordinary job through JobCenter::run and answers
// with its outputs (or QR texts) once it ends; a job with failures answers
// with an error that still carries them, and names every failure. The caller leaving stops the
// wait, which cancels the job. Main thread only.
class ShortcutActions : public QObject {
    Q_OBJECT

public:
    struct Services {
        JobCenter* jobs = nullptr;
        std::function<MainWindowPort*()> mainWindow;
    };

    explicit ShortcutActions(Services services, QObject* parent = nullptr);
    ~ShortcutActions() override;

    // The handlers an ActionsAdaptor calls.
    ActionsAdaptor::Handlers handlers();

    void run(const ActionsAdaptor::Call& call, std::shared_ptr<ActionReply> reply);
    void showHome();

    // The checks, before any job.
    // Absolute paths or "file://" URLs of files that exist.
    static std::variant<std::vector<FileUrl>, ActionFailure> filesOf(const QStringList& texts);
    // Fails, naming the first file, when no file's name says a format that
    // can become the target; a file that cannot among others that can is
    // the job's to fail, alone.
    static std::optional<ActionFailure> checkConversion(const std::vector<FileUrl>& files, FileFormat target);
    // Fails unless every file's name says a format and the tool applies to
    // them; no files fail too.
    static std::optional<ActionFailure> checkTool(const std::vector<FileUrl>& files, ToolKind tool);

private:
    void wait(std::shared_ptr<JobWaiter> waiter, std::shared_ptr<ActionReply> reply, bool qrTexts);

    Services services_;
    // The waits in progress, until their job ends.
    std::map<JobWaiter*, std::shared_ptr<JobWaiter>> waits_;
};

}  // namespace tamarindle
