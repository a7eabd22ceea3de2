/*
 * Registers the object as Qt's handler for each scheme, by the slot name "open", and unregisters
 * the same schemes on destruction.
 */
#include "tests/support/OpenedUrls.h"

#include <QDesktopServices>

namespace tamarindle::test {

OpenedUrls::OpenedUrls(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace tamarindle::test
