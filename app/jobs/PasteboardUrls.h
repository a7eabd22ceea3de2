#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace tamarindle {

// The URLs of a drag or a service request, from its "text/uri-list" data
// (RFC 2483: one URL a line, lines starting with "#" are comments). Every item
// must be an absolute URL, or the result is none (not an empty list): a drag
// that holds anything else is not a drag of files. No items give an empty list.
std::optional<QList<QUrl>> fileURLsFromPasteboardObjects(const QByteArray& uriList);

}  // namespace tamarindle
