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

class Job;
class JobCenter;
class JobWaiter;
class MainWindowPort;

// The program's actions for other programs (ActionsAdaptor) and the
// command-line verbs: convert files, run a tool, read QR codes, show Home.
// Each file action checks its choice, then each file as it would check it
// alone: a file that is missing, or that the target or the tool does not
// take, fails by itself with the sentence it would get alone, and the others
// run as one ordinary job through JobCenter::run. The answer comes once the
// job ends: its outputs (or QR texts), or, when any file failed, an error
// that still carries what the others made and names every failure, in the
// order the files were given. A tool that combines its files takes them all
// or none. The caller leaving stops the wait, which cancels the job. A job of
// a caller that reports outcomes itself (a command-line verb) ends with no
// completion feedback. Once the program quits, calls are refused as such
// (the caller makes them again to the next program); a call whose job
// began is answered with the job's end even when the program goes before
// its loop has seen it.
// Main thread only.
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
    // The program has begun to quit (before its loop ends): calls are
    // refused as such from now on, and a job that the quit cancels is
    // answered so too, unless it committed something, which is then kept
    // and printed with a sentence saying that the program quit.
    void programQuitting() { quitting_ = true; }

    // The checks, before any job.
    // The absolute path or "file://" URL as a file; a text that is neither
    // is wrong for the call as a whole (invalidArguments).
    static std::variant<FileUrl, ActionFailure> fileOf(const QString& text);
    // Fails when the file does not exist.
    static std::optional<ActionFailure> checkExists(const FileUrl& file);
    // Fails, naming the file, when its name says no format that can become
    // the target.
    static std::optional<ActionFailure> checkConversion(const FileUrl& file, FileFormat target);
    // Fails unless every file's name says a format and the tool applies to
    // them; no files fail too.
    static std::optional<ActionFailure> checkTool(const std::vector<FileUrl>& files, ToolKind tool);

private:
    // A file refused before the job, where it stood among the call's files.
    struct Refused {
        std::size_t index;
        FileUrl file;
        ActionFailure failure;
    };
    // The answer for a job that the quit cancelled (with `values`, what it
    // made): one line that the program quit, never that the job was
    // cancelled. Not Quitting, which would have the verb run the job again in
    // a new program: a quit that ends a job the program was doing (a session
    // that ends, a user's kill) ends it.
    static ActionFailure quitCancelled(const std::shared_ptr<Job>& job, QStringList values);
    void wait(std::shared_ptr<JobWaiter> waiter, std::shared_ptr<ActionReply> reply, bool qrTexts,
              std::vector<Refused> refused, std::vector<FileUrl> submitted);

    // Set once the program has begun to quit.
    bool quitting_ = false;

    Services services_;
    // The waits in progress, until their job ends.
    std::map<JobWaiter*, std::shared_ptr<JobWaiter>> waits_;
};

}  // namespace tamarindle
