#include "app/shell/Acknowledgements.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextBrowser>

namespace tamarindle {

namespace {

// A paragraph of a machine-readable copyright file: its fields by lower-case
// name, each value's lines trimmed (a continuation line of " ." is a blank
// line).
using Paragraph = std::map<QString, QStringList>;

// A blank line ends a paragraph, an indented line continues the current field, and a "Name: value"
// line starts one. "License: MIT" followed by " Some text" gives "license" the lines "MIT" and
// "Some text". A field repeated within a paragraph adds to the same lines; an unindented line with
// no name before a colon is ignored.
std::vector<Paragraph> paragraphsOf(const QString& text) {
    std::vector<Paragraph> paragraphs(1);
    QStringList* field = nullptr;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Tested first, because front() below needs a line that is not empty.
        if (line.trimmed().isEmpty()) {
            // Several blank lines in a row open only one new paragraph.
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
            // An indented line after a blank one then belongs to no field and is dropped.
            field = nullptr;
        } else if (line.front().isSpace()) {
            if (field) field->append(line.trimmed() == QLatin1String(".") ? QString() : line.trimmed());
        } else if (const qsizetype colon = line.indexOf(QLatin1Char(':')); colon > 0) {
            field = &paragraphs.back()[line.left(colon).trimmed().toLower()];
            // Only the first colon separates, so a value may contain more of them.
            field->append(line.mid(colon + 1).trimmed());
        }
    }
    // Removes the paragraph left open at the end; a text without fields therefore gives an empty
    // list.
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

// The name must be in lower case, as the keys are. A missing field reads as an empty string.
QString firstOf(const Paragraph& paragraph, const QString& name) {
    const auto found = paragraph.find(name);
    return found == paragraph.end() ? QString() : found->second.value(0);
}

// Skips blank lines, including the empty first one of a field whose values all stand on the lines
// below its name.
QStringList linesOf(const Paragraph& paragraph, const QString& name) {
    QStringList lines;
    if (const auto found = paragraph.find(name); found != paragraph.end())
        for (const QString& line : found->second)
            if (!line.isEmpty()) lines.append(line);
    return lines;
}

QString html(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

Acknowledgement summariseCopyright(const QString& name, const QString& text) {
    Acknowledgement part{name, {}, {}, text};
    const std::vector<Paragraph> paragraphs = paragraphsOf(text);
    // The test for an empty list comes first, since front() needs a paragraph.
    const bool machineReadable =
        !paragraphs.empty() && firstOf(paragraphs.front(), QStringLiteral("format")).contains(u"copyright-format");
    if (machineReadable) {
        const auto everyFile = std::find_if(paragraphs.begin(), paragraphs.end(), [](const Paragraph& paragraph) {
            return firstOf(paragraph, QStringLiteral("files")).split(QLatin1Char(' ')).value(0) == u"*";
        });
        const Paragraph& whole = everyFile != paragraphs.end() ? *everyFile : paragraphs.front();
        // The first line holds the licence's short name; any licence text below it appears only in
        // the full text.
        part.licence = firstOf(whole, QStringLiteral("license"));
        part.copyright = linesOf(whole, QStringLiteral("copyright"));
        return part;
    }
    static const QRegularExpression statement(QStringLiteral("^(Copyright\\b(?!:)|©)"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (statement.match(line.trimmed()).hasMatch()) part.copyright.append(line.trimmed());
    return part;
}

std::vector<Acknowledgement> acknowledgements(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Errors are returned, not thrown: a missing folder gives no parts, and a failure midway keeps
    // the files found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".txt") files.push_back(it->path());
    // Directory order is unspecified. Names compare by their raw characters, so capitals come
    // before small letters.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });

    std::vector<Acknowledgement> parts;
    for (const auto& file : files) {
        // Stays empty for a file that is not regular or cannot be opened; the part is still listed
        // by name.
        std::string contents;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(file, ignored)) {
            std::ifstream stream(file, std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(stream), {});
        }
        parts.push_back(summariseCopyright(QString::fromStdString(file.stem().native()),
                                           QString::fromUtf8(contents.data(), std::ssize(contents))));
    }
    return parts;
}

AcknowledgementsWindow::AcknowledgementsWindow(std::vector<Acknowledgement> parts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      parts_(std::move(parts)),
      list_(new QListWidget),
      details_(new QTextBrowser) {
    setWindowTitle(tr("Acknowledgements"));
    list_->setObjectName(QStringLiteral("parts"));
    list_->setAccessibleName(tr("Components"));
    list_->setFixedWidth(170);
    list_->setSpacing(3);
    for (const Acknowledgement& part : parts_) list_->addItem(part.name);
    details_->setObjectName(QStringLiteral("details"));
    details_->setOpenLinks(false);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details_->document()->setDocumentMargin(20);
    // The minimum is meant for both panes together, so the list's width is taken off; it must
    // already be fixed at 170 here.
    details_->setMinimumSize(minimumContentSize - QSize(list_->width(), 0));
    if (parts_.empty())
        details_->setHtml(QStringLiteral("<p>%1</p>").arg(html(tr("No acknowledgements are installed."))));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_);
    layout->addWidget(details_, 1);
    connect(list_, &QListWidget::currentRowChanged, this, &AcknowledgementsWindow::showPart);
    // Selected after the connection is made, so that the signal fills the first page.
    if (!parts_.empty()) list_->setCurrentRow(0);
    resize(contentSize);
}

void AcknowledgementsWindow::showPart(int row) {
    // The list reports -1 when no row is current; the page then stays as it is.
    if (row < 0 || row >= std::ssize(parts_)) return;
    const Acknowledgement& part = parts_[static_cast<std::size_t>(row)];
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QString page = QStringLiteral("<h2>%1</h2>").arg(html(part.name));
    if (!part.licence.isEmpty())
        page += QStringLiteral("<p><b>%1</b> %2</p>").arg(html(tr("Licence:")), html(part.licence));
    if (!part.copyright.isEmpty()) {
        QStringList lines;
        // Escaped line by line before joining, so angle brackets in a line show as text while the
        // breaks between lines remain markup.
        for (const QString& line : part.copyright) lines.append(html(line));
        page += QStringLiteral("<p><b>%1</b><br>%2</p>").arg(html(tr("Copyright")), lines.join(QStringLiteral("<br>")));
    }
    // The whole file as its authors laid it out: lines are not re-wrapped.
    page += QStringLiteral("<h3>%1</h3><pre style=\"font-family: '%2'; font-size: small\">%3</pre>")
                .arg(html(tr("Full Text")), html(fixed), html(part.text));
    details_->setHtml(page);
}

}  // namespace tamarindle
