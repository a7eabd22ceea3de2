/*
 * Builds the sheet on which the user picks a conversion or a tool for the chosen files. The
 * constructor has PickerModel sort the selection into groups, a title and notes, lays these out
 * from header to footer, and then sets the sheet's size from the finished layout. Clicking a tile
 * leads to perform(), which closes the sheet and then calls the caller's callback. Each way of
 * closing ends in the finished signal, which tells the window's model that this request is over.
 */
#include "app/mainwindow/ActionPickerDialog.h"

#include <algorithm>

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/FileIcon.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/PickerModel.h"
#include "app/mainwindow/TileButton.h"
#include "app/mainwindow/TileGrid.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

constexpr int kHeaderIconSide = 44;
// What a sheet leaves of the screen's height for the window manager's frame.
constexpr int kScreenRoom = 80;

// The desktop's icon for the file's type, else our symbol of its format; a
// stack of documents for several files (Linux has no combined icon).
QIcon filesIcon(const std::vector<FileUrl>& files) {
    // An empty list takes this branch too, so front() below has a file to return.
    if (files.size() != 1) return symbolIcon("doc.on.doc");
    return fileIcon(files.front());
}

// Makes a tile with a symbol above its text. The returned tile has no parent yet; the grid it is
// put into has to take it over.
TileButton* makeActionTile(WheelAction action) {
    auto* tile = new TileButton;
    // The words are in a child label and not in the button itself, so a screen reader needs the
    // name set here.
    tile->setAccessibleName(action.title());
    // Tool tips show text that looks like HTML as rich text; escaping keeps the title literal.
    tile->setToolTip(action.title().toHtmlEscaped());
    auto* content = tile->contentLayout();
    content->setSpacing(6);
    const QFont symbolFont = scaledFont(tile->font(), 1.4, QFont::Medium);
    // The symbol is as high as a line of a font 1.4 times the tile's, so it grows with the user's
    // font size.
    const int side = QFontMetrics(symbolFont).height();
    auto* symbol = new QLabel;
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(symbolIcon(action.symbolName()).pixmap(side, side));
    auto* text = new QLabel(PickerModel::tileText(action));
    text->setTextFormat(Qt::PlainText);
    text->setFont(textFont(tile->font(), TextStyle::callout, QFont::Medium));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    // Room for two lines; wrapped text beyond that is cut off.
    text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2);
    // This stretch and the equal one below the text centre the pair vertically.
    content->addStretch(1);
    content->addWidget(symbol);
    content->addWidget(text);
    content->addStretch(1);
    tile->setMinimumHeight(64 + 20);
    return tile;
}

}  // namespace

ActionPickerDialog::ActionPickerDialog(MainWindowModel& model, MainWindowModel::PickerSelection selection,
                                       const std::optional<FileUrl>& outputFolder, Perform perform, QWidget* parent)
    : QDialog(parent),
      model_(model),
      selection_(std::move(selection)),
      perform_(std::move(perform)),
      cancel_(new QPushButton(tr("Cancel"))) {
    setWindowModality(Qt::WindowModal);
    // Reads the member, because the parameter was moved from in the initializer list.
    const PickerModel picker = PickerModel::make(selection_.urls, outputFolder, selection_.missing);
    setWindowTitle(picker.title);

    // Header: the files' icon, their name (or count), "Choose what to do".
    auto* icon = new QLabel;
    // When none of the files exist, the icon is taken from the missing ones.
    icon->setPixmap(filesIcon(selection_.urls.empty() ? selection_.missing : selection_.urls)
                        .pixmap(kHeaderIconSide, kHeaderIconSide));
    icon->setFixedSize(kHeaderIconSide, kHeaderIconSide);
    auto* title = new ElidedLabel(picker.title);
    title->setFont(textFont(font(), TextStyle::headline));
    // The label may shorten a long name, so the tool tip holds all of it.
    title->setToolTip(picker.title.toHtmlEscaped());
    title->setObjectName(QStringLiteral("pickerTitle"));
    auto* subtitle = new QLabel(tr("Choose what to do"));
    subtitle->setFont(textFont(font(), TextStyle::subheadline));
    setSecondaryText(*subtitle);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(icon);
    header->addLayout(titles, 1);

    // Content: the groups, or why there is nothing to do.
    QWidget* content;
    // Stays null when there is nothing to choose, which tells fitContent() to keep the standard
    // height.
    QWidget* groups = nullptr;
    // Tested before isEmpty(), so that missing files get their own explanation and not the general
    // one.
    if (picker.notFound) {
        content = new EmptyStateWidget("questionmark.folder", picker.notFound->title, picker.notFound->description);
    } else if (picker.isEmpty()) {
        content = new EmptyStateWidget("questionmark.folder", tr("Nothing to Do Here"),
                                       tr("Tamarindle can’t work with this selection. Choose images, documents, "
                                          "audio, video or archives — and for conversions, files of the same type."));
    } else {
        groups = new QWidget;
        auto* groupsLayout = new QVBoxLayout(groups);
        groupsLayout->setContentsMargins(0, 0, 0, 0);
        groupsLayout->setSpacing(18);
        // Conversions are added before tools, so the first tile, which gets the focus, is a
        // conversion whenever there is one.
        if (!picker.conversions.empty()) groupsLayout->addWidget(makeGroup(tr("Convert to"), picker.conversions));
        if (!picker.tools.empty()) groupsLayout->addWidget(makeGroup(tr("Tools"), picker.tools));
        // Takes up spare height, which would otherwise be spread between the groups.
        groupsLayout->addStretch(1);
        auto* scroll = new QScrollArea;
        // Lets the groups follow the width of the view, so tiles wrap their text and need no
        // sideways scrolling.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(groups);
        content = scroll;
    }

    // Footer: where results go, and Cancel. Cancel answers Escape (the
    // dialog's own reject) but never Return: it is not a default button.
    auto* footerText = new QLabel(picker.footer);
    footerText->setFont(textFont(font(), TextStyle::caption));
    setSecondaryText(*footerText);
    // Push buttons in a dialog are auto-default unless told otherwise, so setDefault(false) alone
    // would not keep Return away.
    cancel_->setAutoDefault(false);
    cancel_->setDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* footer = new QHBoxLayout;
    footer->addWidget(footerText);
    footer->addStretch(1);
    footer->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);
    layout->addLayout(header);
    if (!picker.leftOut.isEmpty()) layout->addWidget(makeLeftOutNote(picker.leftOut));
    layout->addWidget(content, 1);
    layout->addLayout(footer);
    // Must come after the last item is added, as it adds up the heights of everything in the
    // layout.
    fitContent(content, groups);

    // However the sheet closes, the request it showed is over.
    connect(this, &QDialog::finished, this, [this] { model_.dismissPicker(selection_.id); });
    // Lets the keyboard start at the first action; without tiles, Qt chooses the focus.
    if (!tiles_.empty()) tiles_.front()->setFocus();
}

QWidget* ActionPickerDialog::makeLeftOutNote(const QString& text) {
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("leftOut"));
    auto* layout = new QHBoxLayout(note);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The symbol is one text line high, and the top alignment below keeps it beside the first line
    // when the note wraps.
    const int side = QFontMetrics(font()).height();
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(side, side));
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return note;
}

void ActionPickerDialog::fitContent(const QWidget* content, QWidget* groups) {
    // The sheet's width is fixed; its height grows with the groups up to the
    // screen, so only content the screen cannot hold scrolls.
    int height = sheetSize.height();
    if (groups) {
        QLayout& sheet = *layout();
        const QMargins margins = sheet.contentsMargins();
        const int inner = sheetSize.width() - margins.left() - margins.right();
        // Wrapped text gets taller as it gets narrower, so the height is asked for at the real
        // inner width where the layout supports that.
        const int groupsHeight =
            groups->hasHeightForWidth() ? groups->heightForWidth(inner) : groups->sizeHint().height();
        int needed = margins.top() + margins.bottom() + groupsHeight;
        for (int i = 0; i < sheet.count(); ++i) {
            QLayoutItem* item = sheet.itemAt(i);
            // The scroll area is skipped because the full height of the groups inside it is
            // already counted.
            if (item->widget() == content) continue;
            needed += item->hasHeightForWidth() ? item->heightForWidth(inner) : item->sizeHint().height();
        }
        // There is one gap fewer than items: with the note there are four items and three gaps, 54
        // at a spacing of 18.
        needed += sheet.spacing() * (sheet.count() - 1);
        height = std::max(height, needed);
        // The sheet is not shown yet, so the screen is that of the window it will cover, or the
        // primary one without a parent.
        const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        // On a screen with 800 available the limit is 720, but never less than the standard
        // height. Without a screen there is no limit.
        if (const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen())
            height = std::min(height, std::max(sheetSize.height(), screen->availableGeometry().height() - kScreenRoom));
    }
    setFixedSize(sheetSize.width(), height);
}

QWidget* ActionPickerDialog::makeGroup(const QString& heading, const std::vector<WheelAction>& actions) {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = new QLabel(heading);
    label->setFont(textFont(font(), TextStyle::subheadline, QFont::DemiBold));
    setSecondaryText(*label);
    layout->addWidget(label);
    std::vector<QWidget*> tiles;
    for (const WheelAction action : actions) {
        TileButton* tile = makeActionTile(action);
        // The action is captured by value, since the loop variable is gone by the time of the
        // click.
        connect(tile, &TileButton::clicked, this, [this, action] { perform(action); });
        // The member gathers the tiles of all groups for the first focus; the local list is for
        // this group's grid.
        tiles_.push_back(tile);
        tiles.push_back(tile);
    }
    layout->addWidget(new TileGrid(tiles, 4, 10));
    return group;
}

void ActionPickerDialog::perform(WheelAction action) {
    // The request ends first, as a dismissal does; the files stay with us.
    const std::vector<FileUrl> files = selection_.urls;
    // A copy, because accept() sends finished and so runs the model's dismissal; from then on the
    // code uses locals and no members. The name hides the method, so the call below reaches the
    // callback and does not recurse.
    const Perform perform = perform_;
    accept();
    // An empty callback is allowed; the sheet then just closes.
    if (perform) perform(files, action);
}

}  // namespace tamarindle
