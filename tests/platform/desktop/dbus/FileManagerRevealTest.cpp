/*
 * Reveals files through the file manager's D-Bus interface, or by opening their folders when that
 * fails. A peer plays the file manager and records ShowItems, while a recorder catches the URLs
 * that would otherwise open on the desktop. Each test looks at both sides, as exactly one of the
 * two ways may be taken.
 */
#include "platform/desktop/FileManagerReveal.h"

#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

#include "tests/support/DesktopPeer.h"

namespace tamarindle {
namespace {

using test::DesktopPeer;
using test::waitUntil;

// Takes the URLs the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // While this object lives, QDesktopServices passes "file" URLs to the slot named here and
    // starts no program.
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }

    QStringList opened;

public slots:
    // The encoded form is plain ASCII and keeps escapes such as %E9, which a decoded string could
    // lose.
    void open(const QUrl& url) { opened << QString::fromLatin1(url.toEncoded()); }
};

// Three files in two folders. The names hold a percent sign, a space and the byte E9, which is not
// valid UTF-8 on its own.
const std::vector<FileUrl> kFiles{FileUrl("/home/ana/Pictures/50% off.jpg"), FileUrl("/home/ana/Pictures/b.jpg"),
                                  FileUrl("/home/ana/caf\xE9/c.jpg")};

TEST(FileManagerReveal, AsksTheFileManagerOnceForEveryFile) {
    DesktopPeer peer;
    UrlRecorder desktop;
    FileManagerReveal reveal(QDBusConnection::sessionBus());
    reveal.reveal(kFiles);
    const auto calls = peer.waitForCalls("ShowItems");
    ASSERT_EQ(calls.size(), 1u);
    const QJsonArray expected{
        QJsonArray{"file:///home/ana/Pictures/50%25%20off.jpg", "file:///home/ana/Pictures/b.jpg",
                   "file:///home/ana/caf%E9/c.jpg"},
        ""};
    EXPECT_EQ(calls[0], expected);
    // The folders would be opened after a delay, if at all, so a check made at once would prove
    // little.
    QTest::qWait(50);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(FileManagerReveal, OpensTheFoldersWithoutAWorkingFileManager) {
    for (const char* peerArgument : {"--no-file-manager", "--fail-show-items"}) {
        DesktopPeer peer({peerArgument});
        UrlRecorder desktop;
        FileManagerReveal reveal(QDBusConnection::sessionBus());
        reveal.reveal(kFiles);
        // A folder is opened once however many of its files are given: three files lead to two
        // URLs, in the order the folders first appear.
        ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 2; })) << peerArgument;
        EXPECT_EQ(desktop.opened, (QStringList{"file:///home/ana/Pictures", "file:///home/ana/caf%E9"}));
    }
}

}  // namespace
}  // namespace tamarindle

#include "FileManagerRevealTest.moc"
