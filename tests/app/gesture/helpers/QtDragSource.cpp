// A drag source of another program, made with Qt: a window titled "Qt drag
// source" at the top-left corner of the screen that drags the file URLs given
// on its command line (ASCII, so that any name survives the trip) as
// "text/uri-list" bytes, offering Copy and Move with
// Move as its default, the moment the left button is pressed and moved in
// it. When the drag ends it prints what the target answered ("copy", "move"
// or "ignore") and quits.
#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace {

class Source : public QWidget {
public:
    explicit Source(QByteArray uriList) : uriList_(std::move(uriList)) {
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
        QApplication::quit();
    }

private:
    QByteArray uriList_;
    bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QByteArray uriList;
    for (int i = 1; i < argc; ++i)
        uriList += QByteArray(argv[i]) + "\r\n";
    Source source(uriList);
    source.show();
    return application.exec();
}
