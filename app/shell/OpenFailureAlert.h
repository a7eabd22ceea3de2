#pragma once

#include <QString>
#include <QUrl>

class QMessageBox;
class QWidget;

namespace tamarindle {

// The alert shown when nothing on this computer could open a web link, a
// mail address or a file: it says so and shows the link, the address or the
// path, selectable, with a button that copies it.
namespace OpenFailureAlert {

struct Texts {
    QString text;
    QString informativeText;
    // What the user may copy: the link, the address without "mailto:", the
    // path.
    QString shown;
    QString copyButton;
};

Texts textsFor(const QUrl& url);

// Shows the alert, not modal; it deletes itself when closed.
QMessageBox* show(const QUrl& url, QWidget* parent = nullptr);

}  // namespace OpenFailureAlert

}  // namespace tamarindle
