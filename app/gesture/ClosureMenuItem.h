#pragma once

#include <functional>

#include <QAction>
#include <QKeySequence>

namespace tamarindle {

// A menu command that runs a stored handler when chosen, on the main thread.
class ClosureMenuItem : public QAction {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    ClosureMenuItem(const QString& title, const QKeySequence& key, Handler handler, QObject* parent);

    // What choosing the item does.
    void run();

private:
    Handler handler_;
};

}  // namespace tamarindle
