/*
 * Turns uri-list bytes into absolute URLs, giving up at the first bad item.
 */
#include "app/jobs/PasteboardUrls.h"

namespace tamarindle {

std::optional<QList<QUrl>> fileURLsFromPasteboardObjects(const QByteArray& uriList) {
    QList<QUrl> urls;
    for (const QByteArray& line : uriList.split('\n')) {
        // CRLF and bare LF both end a line; a final break leaves an empty item, skipped below.
        const QByteArray item = line.endsWith('\r') ? line.chopped(1) : line;
        if (item.isEmpty() || item.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(item, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative()) return std::nullopt;
        urls.push_back(url);
    }
    return urls;
}

}  // namespace tamarindle
