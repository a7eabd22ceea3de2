/*
 * Passes lines to the target on the context's thread, directly or through its event queue.
 */
#include "app/jobs/QueuedLog.h"

#include <vector>

#include <QThread>

namespace tamarindle {

void QueuedLog::write(Level level, std::string_view category, std::string_view format,
                      std::span<const std::string> arguments) {
    if (context_.thread() == QThread::currentThread()) {
        target_.write(level, category, format, arguments);
        return;
    }
    // The views and the span may be gone when the event runs, so the closure owns copies. Queued
    // lines appear after write() has returned.
    QMetaObject::invokeMethod(
        &context_,
        [&target = target_, level, category = std::string(category), format = std::string(format),
         arguments = std::vector<std::string>(arguments.begin(), arguments.end())] {
            target.write(level, category, format, arguments);
        },
        Qt::QueuedConnection);
}

}  // namespace tamarindle
