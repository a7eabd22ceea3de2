// A drag source of the tests' own, as another program on the desktop would
// be: a small window that, when pressed, drags the "text/uri-list" bytes
// given on the command line (one item an argument), offering Copy and Move
// with Move as the default, the way a file manager does. It prints
// "ready X Y" (the window's centre on the screen) once shown, then how the
// drag ended ("Copy", "Move", "Link" or "Ignore"), and exits.
#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace {

class Source : public QWidget {
public:
    explicit Source(QByteArray uriList) : uriList_(std::move(uriList)) {
        setWindowTitle(QStringLiteral("Drag source"));
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(0, 0, 120, 120);
        setStyleSheet(QStringLiteral("background: #3b82f6"));
    }

protected:
    void showEvent(QShowEvent*) override {
        QTimer::singleShot(200, this, [this] {
            const QPoint centre = mapToGlobal(rect().center());
            std::printf("ready %d %d\n", centre.x(), centre.y());
            std::fflush(stdout);
        });
    }

    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), uriList_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        const char* name = result == Qt::CopyAction   ? "Copy"
                           : result == Qt::MoveAction ? "Move"
                           : result == Qt::LinkAction ? "Link"
                                                      : "Ignore";
        std::printf("%s\n", name);
        std::fflush(stdout);
        QCoreApplication::quit();
    }

private:
    QByteArray uriList_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QByteArray uriList;
    for (int i = 1; i < argc; ++i) uriList.append(argv[i]).append("\r\n");
    Source source(uriList);
    source.show();
    return application.exec();
}
