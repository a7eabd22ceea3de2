/*
 * Decides whether a drag may land and turns its data into local files. The bytes stored by enter()
 * serve drop() as a fallback, so a target must call enter() first for that to hold anything.
 */
#include "app/mainwindow/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>

#include "platform/desktop/UriList.h"

namespace tamarindle {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

}  // namespace

bool acceptAsCopy(QDropEvent& event) {
    if (!event.mimeData() || !event.mimeData()->hasFormat(kUriList) ||
        !event.possibleActions().testFlag(Qt::CopyAction)) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

void DraggedUriList::enter(const QMimeData& data) { entered_ = data.data(kUriList); }

void DraggedUriList::leave() { entered_.clear(); }

std::vector<FileUrl> DraggedUriList::drop(const QMimeData& data) {
    QByteArray bytes = data.data(kUriList);
    if (bytes.isEmpty()) bytes = entered_;
    // bytes keeps its own share of the data, so clearing entered_ leaves it intact.
    leave();
    return localFilesOfUriList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace tamarindle
