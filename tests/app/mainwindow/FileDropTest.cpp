/*
 * Checks how a drop becomes a list of local files, and which drags are taken at all. The first two
 * tests hand raw list bytes to DraggedUriList, whose enter, leave and drop calls follow one drag
 * from start to finish. The last builds Qt's own drag events, passes them to acceptAsCopy and
 * reads the answer back from the event.
 */
#include "app/mainwindow/FileDrop.h"

#include <memory>

#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Sets the bytes directly rather than through QUrl, so comment lines and percent escapes reach the
// reader exactly as written.
std::unique_ptr<QMimeData> uriList(const QByteArray& bytes) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), bytes);
    return data;
}

TEST(FileDrop, KeepsLocalFilesByteForByteAndLeavesOutTheRest) {
    // Of six lines two remain: an empty host and localhost both count as this machine, while
    // elsewhere.example does not.
    const auto data = uriList(
        "# dragged from a browser and a file manager\r\n"
        "https://example.com/photo.png\r\n"
        "file:///home/ada/caf%E9.png\r\n"
        "file://elsewhere.example/share/b.png\r\n"
        "file://localhost/home/ada/two%20words.jpg\r\n"
        "mailto:ada@example.com\r\n");
    const std::vector<FileUrl> files = DraggedUriList().drop(*data);
    ASSERT_EQ(files.size(), 2u);
    // %E9 must become the single byte E9, which is not valid UTF-8 here, so a path decoded as text
    // on the way would no longer name the file.
    EXPECT_EQ(files[0].native(), "/home/ada/caf\xE9.png");
    EXPECT_EQ(files[1].native(), "/home/ada/two words.jpg");
    EXPECT_TRUE(DraggedUriList().drop(*uriList("https://example.com/a.png\r\n")).empty());
    EXPECT_TRUE(DraggedUriList().drop(QMimeData()).empty());
}

TEST(FileDrop, ADropThatReadsEmptyTakesTheListReadWhenTheDragEntered) {
    const auto entered = uriList("file:///tmp/a.png\r\n");
    const auto empty = uriList("");
    const auto other = uriList("file:///tmp/b.png\r\n");
    DraggedUriList drag;
    drag.enter(*entered);
    EXPECT_EQ(drag.drop(*empty), std::vector<FileUrl>{FileUrl("/tmp/a.png")});
    // Forgotten after the drop, and after a leave.
    EXPECT_TRUE(drag.drop(*empty).empty());
    drag.enter(*entered);
    drag.leave();
    EXPECT_TRUE(drag.drop(*empty).empty());
    // A drop that reads its own list uses it.
    drag.enter(*entered);
    EXPECT_EQ(drag.drop(*other), std::vector<FileUrl>{FileUrl("/tmp/b.png")});
}

TEST(FileDrop, TakesOnlyDragsThatOfferCopyAndAnswersCopy) {
    const auto files = uriList("file:///tmp/a.png\r\n");
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.png"));
    const struct {
        const char* name;
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        const QMimeData* data;
        bool taken;
    } cases[] = {
        {"copy or move, Shift held (a move is proposed)", Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, files.get(),
         true},
        {"copy or move", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier, files.get(), true},
        {"copy or link", Qt::CopyAction | Qt::LinkAction, Qt::NoModifier, files.get(), true},
        {"move only", Qt::MoveAction, Qt::NoModifier, files.get(), false},
        {"link only", Qt::LinkAction, Qt::NoModifier, files.get(), false},
        {"text, not URLs", Qt::CopyAction, Qt::NoModifier, &text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDragEnterEvent enter(QPoint(5, 5), c.offered, c.data, Qt::LeftButton, c.keys);
        QDragMoveEvent move(QPoint(6, 6), c.offered, c.data, Qt::LeftButton, c.keys);
        QDropEvent drop(QPointF(6, 6), c.offered, c.data, Qt::LeftButton, c.keys);
        // The three event types share only the base QDropEvent, so the casts give the braced list
        // one pointer type.
        for (QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
            EXPECT_EQ(acceptAsCopy(*event), c.taken);
            EXPECT_EQ(event->isAccepted(), c.taken);
            // A refused event's action is left unchecked, since only a taken drag has to answer
            // copy.
            if (c.taken) {
                EXPECT_EQ(event->dropAction(), Qt::CopyAction);
            }
        }
    }
}

}  // namespace
}  // namespace tamarindle
