#include "app/shell/Acknowledgements.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tamarindle {

QString acknowledgementsText(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".txt") files.push_back(it->path());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });

    QStringList pieces;
    for (const auto& file : files) {
        std::string contents;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(file, ignored)) {
            std::ifstream stream(file, std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(stream), {});
        }
        pieces.append(QString::fromStdString(file.stem().native()) + QStringLiteral("\n\n") +
                      QString::fromUtf8(contents.data(), static_cast<qsizetype>(contents.size())));
    }
    return pieces.join(QStringLiteral("\n\n") + QString(8, QChar(0x2015)) + QStringLiteral("\n\n"));
}

AcknowledgementsWindow::AcknowledgementsWindow(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint) {
    setWindowTitle(tr("Acknowledgements"));
    auto* view = new QPlainTextEdit(text);
    view->setObjectName(QStringLiteral("text"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setFrameShape(QFrame::NoFrame);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A caption's size: a step below the body text.
    if (caption.pointSizeF() > 0) caption.setPointSizeF(caption.pointSizeF() * 0.9);
    view->setFont(caption);
    view->document()->setDocumentMargin(20);
    view->setMinimumSize(minimumContentSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    resize(contentSize);
}

}  // namespace tamarindle
