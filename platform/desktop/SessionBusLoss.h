#pragma once

#include <QDBusConnection>
#include <QObject>

namespace tamarindle {

// The end of a connection to the bus (the session's bus daemon has gone: the
// session it belongs to is over) as an event of the main loop. The program
// has no session left to serve then, and nothing would ever ask it to quit.
class SessionBusLoss : public QObject {
    Q_OBJECT

public:
    explicit SessionBusLoss(const QDBusConnection& bus, QObject* parent = nullptr);

signals:
    void happened();

private slots:
    // The bus library's own signal, which it delivers locally when the
    // connection closes.
    void disconnected();
};

}  // namespace tamarindle
