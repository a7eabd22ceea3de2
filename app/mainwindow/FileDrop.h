#pragma once

#include <vector>

#include <QByteArray>

#include "core/FileUrl.h"

class QDropEvent;
class QMimeData;

namespace tamarindle {

// Files dropped on the main window from another program. A drop is always
// taken as a copy: the originals are never changed.

// Takes a drag of URLs ("text/uri-list") that offers Copy, answering Copy;
// refuses any other. Called on drag enter, on every drag move and on the drop
// itself: a drop action that the source did not offer would be swapped for
// its default one, and Move (what X11 sources propose under Shift) lets a
// file manager delete the originals.
bool acceptAsCopy(QDropEvent& event);

// The "text/uri-list" of one drag over a drop target, read when the drag
// enters. A Qt program dragging on X11 answers the request for its data
// made at the drop with nothing (it answers only while the pointer moves
// over its current target), so a drop whose data reads empty takes what was
// read at the enter.
class DraggedUriList {
public:
    void enter(const QMimeData& data);
    void leave();
    // The local files of the drop's "text/uri-list" bytes, in order: web
    // links, other schemes and files on other hosts are left out; names that
    // are not UTF-8 are kept byte for byte. Forgets the drag.
    std::vector<FileUrl> drop(const QMimeData& data);

private:
    QByteArray entered_;
};

}  // namespace tamarindle
