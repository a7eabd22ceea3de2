// A drag source of another program, made with Qt: a window titled "Qt drag
// source" at the top-left corner of the screen that drags the file URLs given
// on its command line (ASCII, so that any name survives the trip) as
// "text/uri-list" bytes, offering Copy and Move with
// Move as its default, the moment the left button is pressed and moved in
// it. When the drag ends it prints what the target answered ("copy", "move"
// or "ignore") and quits; with --stay first on its command line it stays,
// for the next drag, as a file manager does.
#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace {

class Source : public QWidget {
public:
    Source(QByteArray uriList, bool stays) : uriList_(std::move(uriList)), stays_(stays) {
        setWindowTitle(QStringLiteral("Qt drag source"));
        setGeometry(0, 0, 240, 240);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
        dragging_ = true;
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), uriList_);
        QDrag drag(this);
        drag.setMimeData(data);
        const Qt::DropAction action = drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        std::printf("%s\n", action == Qt::CopyAction   ? "copy"
                            : action == Qt::MoveAction ? "move"
                                                       : "ignore");
        std::fflush(stdout);
        dragging_ = false;
        if (!stays_) QApplication::quit();
    }

private:
    QByteArray uriList_;
    bool stays_;
    bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const bool stays = argc > 1 && QByteArray(argv[1]) == "--stay";
    QByteArray uriList;
    for (int i = stays ? 2 : 1; i < argc; ++i)
        uriList += QByteArray(argv[i]) + "\r\n";
    Source source(uriList, stays);
    source.show();
    return application.exec();
}
