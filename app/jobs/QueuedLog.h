#pragma once

#include <span>
#include <string>
#include <string_view>

#include <QObject>

#include "platform/desktop/Log.h"

namespace tamarindle {

// A log that other threads may write to: a line written on another thread
// than the one `context` lives on is handed to `target` there, through that
// thread's event loop; a line written on the context's own thread goes to
// `target` at once. The context must outlive every thread that writes here.
class QueuedLog : public Log {
public:
    QueuedLog(Log& target, QObject& context) : target_(target), context_(context) {}

    void write(Level level, std::string_view category, std::string_view format,
               std::span<const std::string> arguments) override;

private:
    Log& target_;
    QObject& context_;
};

}  // namespace tamarindle
