#pragma once

#include <vector>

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

// The local files of the data's "text/uri-list" bytes, in order: web links,
// other schemes and files on other hosts are left out; names that are not
// UTF-8 are kept byte for byte.
std::vector<FileUrl> droppedFiles(const QMimeData& data);

}  // namespace tamarindle
