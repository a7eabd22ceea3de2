/*
 * Builds a narrow column of controls for the model's tool, taking from StandardPanelRules which
 * sections the tool has, and keeps it in step with the model. Controls write through the model:
 * most copy its options, change one value and hand the copy to writeOptions(). The model's signals
 * lead back to sync(), which shows the whole state, while syncPosition() follows the playhead
 * alone. optionsChanged() starts playback or silence detection when the values behind them differ
 * from those last seen, and refreshCover() decodes the cover picture on a worker pool and takes
 * the result back on the main thread.
 */
#include "app/editor/panels/StandardPanel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/EditorTheme.h"
#include "app/editor/ThumbnailImage.h"
#include "app/editor/Timeline.h"
#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/CanvasShape.h"
#include "app/editor/panels/ChannelPicker.h"
#include "app/editor/panels/CollageLayoutControls.h"
#include "app/editor/panels/CollagePreview.h"
#include "app/editor/panels/CropControls.h"
#include "app/editor/panels/CropPreview.h"
#include "app/editor/panels/PacedUpdate.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/SpeedPanel.h"
#include "app/editor/panels/StandardPanelRules.h"
#include "app/editor/panels/TrimAudioPanel.h"
#include "app/editor/panels/UnitSlider.h"
#include "app/editor/panels/VideoPreviewArea.h"
#include "app/shell/SymbolIcon.h"
#include "core/ProcessCancellation.h"
#include "core/WorkerPool.h"

namespace tamarindle {

namespace Rules = StandardPanelRules;

namespace {

constexpr int columnWidth = 288;
// The column less its two side margins of 16: 288 - 32 = 256. The margins set in the constructor
// have to agree with this.
constexpr int innerWidth = columnWidth - 32;
constexpr int coverHeight = 120;
// The transport's frame step, whatever the media's frame rate.
constexpr double frameStep = 1.0 / 30;

QLabel* captionLabel(const QString& text, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setBold(bold);
    label->setFont(font);
    // Captions also show file names, and a name with angle brackets in it would otherwise be taken
    // for rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QVBoxLayout* bareColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A label limited to `lines` lines of its own font.
void limitLines(QLabel* label, int lines) {
    label->setWordWrap(true);
    // The height is worked out once from the font of the moment, so the label's font must be set
    // before this call. At a line spacing of 15, three lines give 45 pixels, and text beyond that
    // is cut off.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines);
}

}  // namespace

// Sections the tool does not have are not built, and the other methods test the section pointers
// before using them. The options of the moment go into seen_, so the first optionsChanged()
// compares with what the panel was opened with.
StandardPanel::StandardPanel(ToolEditorView& root, QWidget* parent)
    : QWidget(parent), model_(&root.model()), seen_(root.model().options()) {
    EditorModel& model = root.model();
    setFixedWidth(columnWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const ToolKind tool = model.tool();
    const unsigned sections = Rules::sections(tool);

    title_ = new QLabel(QString::fromUtf8(tool.title()), this);
    QFont headline = title_->font();
    headline.setPixelSize(15);
    headline.setBold(true);
    title_->setFont(headline);
    title_->setTextFormat(Qt::PlainText);
    column->addWidget(title_);
    fileLine_ = EditorTheme::secondaryLabel(12, this);
    fileLine_->setTextFormat(Qt::PlainText);
    column->addWidget(fileLine_);

    loading_ = tamarindle::loadingIndicator(tr("Loading preview…"), this);
    loading_->setFixedHeight(150);
    column->addWidget(loading_);

    if (tool == ToolKind::cropImage || tool == ToolKind::cropVideo) column->addWidget(makeCropSection(root));
    if (tool == ToolKind::createCollage) column->addWidget(makeCollageSection());
    // The video area and the waveform are made for each tool; sync() decides which of them shows,
    // as that depends on the media and not on the tool alone.
    video_ = new VideoPreviewArea(model.drawsVideoWithGL(), this);
    video_->setFixedHeight(155);
    column->addWidget(video_);
    waveform_ = new QLabel(this);
    waveform_->setFixedHeight(40);
    waveform_->setAlignment(Qt::AlignCenter);
    waveform_->setPixmap(symbolIcon("waveform", palette().color(QPalette::Highlight)).pixmap(34, 34));
    waveform_->setAccessibleName(tr("Waveform"));
    column->addWidget(waveform_);
    if (tool == ToolKind::audioToVideo) column->addWidget(makeCoverSection());

    if (sections & Rules::trimStrip) {
        trimStrip_ = new Timeline(model, this);
        column->addWidget(trimStrip_);
    }
    if (sections & Rules::playheadSlider) {
        playhead_ = new UnitSlider(0.001, QStringLiteral(" s"), this);
        playhead_->setAccessibleName(tr("Playhead position"));
        // Milliseconds; a wheel or key step is one frame of the transport.
        playhead_->setSingleStep(int(std::lround(frameStep * 1000)));
        // The slider counts milliseconds, so a value of 1500 seeks to 1.5 s. sync() and
        // syncPosition() block this signal while they set the slider, otherwise each tick of the
        // player would come back as a seek.
        connect(playhead_, &QSlider::valueChanged, this, [this](int milliseconds) {
            if (model_) model_->seek(milliseconds / 1000.0, false);
        });
        column->addWidget(playhead_);
    }
    if (sections & Rules::transport) column->addWidget(makeTransport());
    if (sections & Rules::speed) {
        speed_ = new QComboBox(this);
        speed_->setAccessibleName(tr("Speed"));
        // Items stand in the order of Rules::speeds, which lets the handler below use the item's
        // index on that array. The speed stored with each item is what sync() searches for.
        for (const double speed : Rules::speeds) speed_->addItem(SpeedPanel::speedText(speed), speed);
        // activated comes when the user picks an item, also the one already chosen, and not when
        // sync() sets the index.
        connect(speed_, &QComboBox::activated, this, [this](int index) {
            if (!model_ || index < 0) return;
            ToolOptions options = model_->options();
            options.speed = Rules::speeds[std::size_t(index)];
            writeOptions(std::move(options));
        });
        auto* speedRow = new QWidget(this);
        auto* row = new QHBoxLayout(speedRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(tr("Speed"), speedRow));
        // sync() hides the row, its label included, through the combo box's parent, so the box has
        // to belong to speedRow and not to the panel.
        speed_->setParent(speedRow);
        row->addWidget(speed_, 1);
        column->addWidget(speedRow);
    }
    if (sections & Rules::channels) {
        channels_ = new ChannelPicker(model, tr("Channels"), this);
        column->addWidget(channels_);
    }
    if (sections & Rules::silence) column->addWidget(makeSilenceSection());
    if (sections & Rules::frameTimes) column->addWidget(makeFrameSection());
    if (sections & Rules::splitPoints) column->addWidget(makeSplitSection());
    if (sections & Rules::order) column->addWidget(makeOrderSection());

    error_ = errorLabel(this);
    limitLines(error_, 5);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(tr("Save"), this);
    save_->setDefault(true);
    save_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(save_);
    column->addLayout(buttons);
    column->addStretch();

    connect(cancel_, &QPushButton::clicked, this, [this] {
        // The first call gets the handler, which may be empty, and the second runs it.
        if (model_ && model_->onCancel()) model_->onCancel()();
    });
    connect(save_, &QPushButton::clicked, &model, &EditorModel::apply);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape counts while the focus is in this panel or in one of its children, so it does not
    // take the key from the rest of the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!leaveFieldOnEscape(this)) cancel_->click();
    });

    // Connected before sync(), so on a change of the options playback and silence detection are
    // started first and sync() then shows the state they left.
    connect(&model, &EditorModel::optionsChanged, this, &StandardPanel::optionsChanged);
    connect(&model, &EditorModel::urlsChanged, this, &StandardPanel::syncOrderRows);
    for (auto changed : {&EditorModel::urlsChanged, &EditorModel::optionsChanged, &EditorModel::loadingChanged,
                         &EditorModel::errorChanged, &EditorModel::playerChanged, &EditorModel::mediaChanged,
                         &EditorModel::playingChanged, &EditorModel::splitTextChanged, &EditorModel::imageChanged})
        connect(&model, changed, this, &StandardPanel::sync);
    // Every player tick moves the position: only the playhead and the time
    // follow it.
    pacedPosition_ = new PacedUpdate(this, [this] { syncPosition(); });
    connect(&model, &EditorModel::positionChanged, pacedPosition_, &PacedUpdate::request);
    if (cover_) {
        // A file chosen again under the same name brings a new preview but
        // may leave the options as they were.
        for (auto changed : {&EditorModel::optionsChanged, &EditorModel::coverPreviewChanged})
            connect(&model, changed, this, &StandardPanel::refreshCover);
        refreshCover();
    }
    // The signals report later changes only; these calls show what the model holds already. sync()
    // also needs pacedPosition_, so it cannot run earlier in the constructor.
    syncOrderRows();
    sync();
}

// A crop drawn in the preview goes through the controls' writeCrop() and not straight into the
// options. The way back is sync(), which gives the preview the model's picture and options.crop.
QWidget* StandardPanel::makeCropSection(ToolEditorView& root) {
    crop_ = new QWidget(this);
    auto* layout = bareColumn(crop_, 8);
    cropPreview_ = new CropPreview(crop_);
    layout->addWidget(cropPreview_);
    cropControls_ = new CropControls(root, crop_);
    layout->addWidget(cropControls_);
    // No manual-change handler: a resize here keeps the chosen preset.
    cropPreview_->setOnWrite([this](const Rect& crop) { cropControls_->writeCrop(crop); });
    return crop_;
}

// Runs during construction, while the model is known to exist, so *model_ needs no null test here.
QWidget* StandardPanel::makeCollageSection() {
    collage_ = new QWidget(this);
    auto* layout = bareColumn(collage_, 8);
    collagePreview_ = new CollagePreview(*model_, collage_);
    layout->addWidget(collagePreview_);
    collageControls_ = new CollageLayoutControls(*model_, collage_);
    layout->addWidget(collageControls_);
    return collage_;
}

QWidget* StandardPanel::makeTransport() {
    transport_ = new QWidget(this);
    auto* row = new QHBoxLayout(transport_);
    row->setContentsMargins(0, 0, 0, 0);
    // Every button made here belongs to transport_, so hiding that one widget hides the whole
    // transport.
    auto flat = [this](std::string_view symbol, const QString& name) {
        QPushButton* button = symbolButton(symbol, name, {}, transport_);
        button->setFlat(true);
        return button;
    };
    auto* previous = flat("backward.end.fill", tr("Previous frame"));
    play_ = flat("play.fill", tr("Play or pause selected range"));
    auto* next = flat("forward.end.fill", tr("Next frame"));
    position_ = timeLabel(12, transport_);
    row->addWidget(previous);
    row->addWidget(play_);
    row->addWidget(next);
    row->addStretch();
    row->addWidget(position_);
    connect(previous, &QPushButton::clicked, this, [this] {
        if (model_) model_->step(-frameStep);
    });
    connect(play_, &QPushButton::clicked, this, [this] {
        if (model_) model_->togglePlayback();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        if (model_) model_->step(frameStep);
    });
    return transport_;
}

QWidget* StandardPanel::makeCoverSection() {
    cover_ = new QWidget(this);
    auto* layout = bareColumn(cover_, 8);
    coverPicture_ = new QLabel(cover_);
    coverPicture_->setFixedHeight(coverHeight);
    coverPicture_->setAlignment(Qt::AlignCenter);
    // Hidden until showCover() has a picture, so that an empty label does not hold 120 pixels of
    // the column.
    coverPicture_->hide();
    layout->addWidget(coverPicture_);
    auto* choose = new QPushButton(tr("Choose a cover image"), cover_);
    choose->setAutoDefault(false);
    layout->addWidget(choose, 0, Qt::AlignHCenter);
    canvas_ = new QComboBox(cover_);
    canvas_->setAccessibleName(tr("Canvas"));
    // The item's index is used in two ways: the handler below looks it up in canvasShapes, and
    // sync() sets it from the shape's own number. The array must therefore list the shapes in the
    // order of their enum values, starting at 0.
    for (const CanvasShape shape : canvasShapes) canvas_->addItem(canvasShapeTitle(shape), int(shape));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Canvas"), cover_));
    row->addWidget(canvas_, 1);
    layout->addLayout(row);
    connect(choose, &QPushButton::clicked, this, [this] {
        if (model_) model_->chooseCover();
    });
    connect(canvas_, &QComboBox::activated, this, [this](int index) {
        if (model_ && index >= 0) writeCanvasShape(*model_, canvasShapes[std::size_t(index)]);
    });
    return cover_;
}

QWidget* StandardPanel::makeSilenceSection() {
    silence_ = new QWidget(this);
    auto* layout = bareColumn(silence_, 8);
    automatic_ = new QCheckBox(tr("Trim silent ends automatically"), silence_);
    layout->addWidget(automatic_);
    thresholdBlock_ = new QWidget(silence_);
    auto* block = bareColumn(thresholdBlock_, 4);
    threshold_ = new QSlider(Qt::Horizontal, thresholdBlock_);
    threshold_->setRange(-80, -10);
    threshold_->setSingleStep(1);
    threshold_->setAccessibleName(tr("Silence threshold"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Silence threshold"), thresholdBlock_));
    row->addWidget(threshold_, 1);
    block->addLayout(row);
    thresholdValue_ = captionLabel(QString(), thresholdBlock_);
    block->addWidget(thresholdValue_);
    layout->addWidget(thresholdBlock_);
    // toggled also comes from setChecked(), which is why sync() blocks the check box while it
    // shows the option.
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        if (!model_) return;
        ToolOptions options = model_->options();
        options.automaticTrim = on;
        writeOptions(std::move(options));
    });
    // Comes at each step of a drag, not just at its end, so one drag can write the options many
    // times and ask for silence detection each time through optionsChanged().
    connect(threshold_, &QSlider::valueChanged, this, [this](int decibels) {
        if (!model_) return;
        ToolOptions options = model_->options();
        options.silenceThreshold = decibels;
        writeOptions(std::move(options));
    });
    return silence_;
}

QWidget* StandardPanel::makeFrameSection() {
    frames_ = new QWidget(this);
    auto* layout = bareColumn(frames_, 8);
    auto* add = new QPushButton(tr("Add Current Frame"), frames_);
    add->setAutoDefault(false);
    layout->addWidget(add, 0, Qt::AlignLeft);
    frameTimes_ = captionLabel(QString(), frames_);
    // The font was set by captionLabel(), so the limit fits it; a long list of times is cut after
    // the third line.
    limitLines(frameTimes_, 3);
    layout->addWidget(frameTimes_);
    auto* clear = new QPushButton(tr("Clear Frames"), frames_);
    clear->setAutoDefault(false);
    QFont small = clear->font();
    small.setPixelSize(11);
    clear->setFont(small);
    layout->addWidget(clear, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        // Appended as it is: unsorted, and a time already there is kept twice.
        ToolOptions options = model_->options();
        options.times.push_back(model_->position());
        writeOptions(std::move(options));
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        ToolOptions options = model_->options();
        options.times.clear();
        writeOptions(std::move(options));
    });
    return frames_;
}

QWidget* StandardPanel::makeSplitSection() {
    split_ = new QWidget(this);
    auto* layout = bareColumn(split_, 4);
    layout->addWidget(captionLabel(tr("Split points (seconds, separated by commas)"), split_));
    splitField_ = new QLineEdit(split_);
    splitField_->setPlaceholderText(tr("e.g. 1.5, 3.0"));
    splitField_->setAccessibleName(tr("Split points"));
    layout->addWidget(splitField_);
    // The text goes to the model as typed, commas and half numbers included. sync() writes the
    // field only when its text differs from the model's, so typing does not move the cursor.
    connect(splitField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_) model_->setSplitText(text);
    });
    return split_;
}

QWidget* StandardPanel::makeOrderSection() {
    order_ = new QWidget(this);
    auto* layout = bareColumn(order_, 4);
    layout->addWidget(captionLabel(tr("Order"), order_, true));
    auto* scroll = new QScrollArea(order_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(120);
    auto* rows = new QWidget(scroll);
    orderList_ = bareColumn(rows, 2);
    // The stretch stays the last item and pushes the rows to the top when they are few;
    // makeOrderRow() inserts in front of it.
    orderList_->addStretch();
    scroll->setWidget(rows);
    layout->addWidget(scroll);
    return order_;
}

// Brings the number of rows to the number of files, then writes each row's text anew. It does
// nothing for a tool without the order section, where orderList_ is null.
void StandardPanel::syncOrderRows() {
    if (!orderList_ || !model_) return;
    const auto& urls = model_->urls();
    // Rows are positions: a move rewrites two names in place, so a chevron
    // pressed from the keyboard keeps the focus.
    while (orderRows_.size() > urls.size()) {
        // The clicked row's handler may still be running.
        QWidget* row = orderRows_.back().name->parentWidget();
        // deleteLater() leaves the row in the layout until control is back in the event loop, so
        // it is hidden at once.
        row->hide();
        row->deleteLater();
        orderRows_.pop_back();
    }
    while (orderRows_.size() < urls.size()) orderRows_.push_back(makeOrderRow(int(orderRows_.size())));
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const OrderRow& row = orderRows_[i];
        const QString name = QString::fromStdString(urls[i].fileName());
        // The text gets 256 - 80 = 176 pixels, and the rest is left to the two chevrons and the
        // spacing. Cutting in the middle keeps both the number in front and the file's extension.
        row.name->setText(row.name->fontMetrics().elidedText(QString::number(i + 1) + QStringLiteral(". ") + name,
                                                              Qt::ElideMiddle, innerWidth - 80));
        row.name->setToolTip(name.toHtmlEscaped());
        // With three files the first row cannot go up and the third cannot go down; a single file
        // has both buttons disabled.
        row.earlier->setEnabled(i > 0);
        row.later->setEnabled(i + 1 < urls.size());
    }
}

StandardPanel::OrderRow StandardPanel::makeOrderRow(int index) {
    auto* row = new QWidget(orderList_->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    OrderRow entry;
    entry.name = captionLabel(QString(), row);
    // A label otherwise asks for at least the width of its text and could push the chevrons out of
    // the column. It is 1 and not 0 because a minimum of 0 counts as not set.
    entry.name->setMinimumWidth(1);
    entry.earlier = new QToolButton(row);
    entry.later = new QToolButton(row);
    entry.earlier->setAutoRaise(true);
    entry.later->setAutoRaise(true);
    entry.earlier->setIcon(symbolIcon("chevron.up"));
    entry.later->setIcon(symbolIcon("chevron.down"));
    layout->addWidget(entry.name, 1);
    layout->addWidget(entry.earlier);
    layout->addWidget(entry.later);
    // The index names a place in the list, not a file: after a move, the same button acts on
    // whichever file now stands in this row.
    connect(entry.earlier, &QToolButton::clicked, this, [this, index] {
        if (model_) model_->moveItem(index, -1);
    });
    connect(entry.later, &QToolButton::clicked, this, [this, index] {
        if (model_) model_->moveItem(index, 1);
    });
    // Rows are made in ascending order, so the index puts each one after the rows before it and
    // ahead of the stretch.
    orderList_->insertWidget(index, row);
    return entry;
}

// Takes the complete options, not a single change, so a caller must start from a fresh copy of the
// model's options or it would undo what others have written. The widgets follow later, through the
// model's signals.
void StandardPanel::writeOptions(ToolOptions options) {
    if (model_) model_->setOptions(std::move(options));
}

// Compares with the options last seen instead of acting in the controls' handlers, so a change
// from elsewhere, such as an undo, has the same effect as one made here.
void StandardPanel::optionsChanged() {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    const bool speedChanged = options.speed != seen_.speed;
    const bool silenceChanged =
        options.automaticTrim != seen_.automaticTrim || options.silenceThreshold != seen_.silenceThreshold;
    // Stored before anything is started: the calls below can bring further signals, and a nested
    // run then finds no difference and does not start the same thing twice.
    seen_ = options;
    if (speedChanged && speed_) {
        // Choosing another speed starts the player at it, also when it was paused.
        if (const auto& player = model_->player()) player->play(options.speed);
        model_->setPlaying(true);
    }
    if (silenceChanged && silence_) queueSilenceDetection(this, *model_);
}

// Stops work whose picture has nowhere to go. A result already posted does no harm, as its
// QPointer is null by then.
StandardPanel::~StandardPanel() {
    if (coverDecode_) coverDecode_->cancel();
}

// Decodes the cover only when its path or its time of last write has changed. Most changes of the
// options leave both alone and end at the comparison; a file saved again under the same name has a
// new time and is decoded again.
void StandardPanel::refreshCover() {
    if (!model_) return;
    std::optional<CoverStamp> stamp;
    if (const auto& file = model_->options().cover) {
        std::error_code unreadable;
        // A file that cannot be read keeps the earliest time; its decode fails.
        stamp = CoverStamp{file->path(), std::filesystem::last_write_time(file->path(), unreadable)};
    }
    if (stamp == coverStamp_) return;
    coverStamp_ = stamp;
    // Numbers the decodes so that a late result can be told from the current one. Cancelling is
    // not enough, since the earlier decode may have posted its picture already. The number also
    // rises when the cover is removed, so the old picture cannot come back.
    const std::uint64_t decode = ++coverDecodes_;
    if (coverDecode_) coverDecode_->cancel();
    coverDecode_.reset();
    if (!stamp) {
        coverImage_ = {};
        showCover();
        return;
    }
    // Measured in device pixels: at a ratio of 2 the box of 256 × 120 becomes 512 × 240, which
    // keeps the picture sharp.
    const QSize box = QSize(innerWidth, coverHeight) * devicePixelRatioF();
    coverDecode_ = ProcessCancellation::create();
    // Runs on a pool thread and so works on copies of the path, the box and the cancellation,
    // without touching the panel. It merely carries the QPointer along for the main thread to
    // test. Until the result arrives, the label goes on showing the previous picture.
    auto work = [panel = QPointer<StandardPanel>(this), decode, path = stamp->path, box, cancellation = coverDecode_] {
        // An unreadable file shows no picture and no message.
        QImage picture;
        try {
            picture = thumbnailImage(path, box, cancellation);
        } catch (const std::exception&) {
        }
        // Posted to qApp and not to the panel, which may be destroyed while the file is decoded;
        // the queued call runs on the main thread, where widgets may be changed.
        QMetaObject::invokeMethod(
            qApp,
            [panel, decode, picture = std::move(picture)]() mutable {
                // If decode 1 is slow and another cover starts decode 2, the counter stands at 2
                // and the result of 1 is dropped, whichever of them arrives last.
                if (!panel || panel->coverDecodes_ != decode) return;
                panel->coverImage_ = std::move(picture);
                panel->showCover();
            },
            Qt::QueuedConnection);
    };
    try {
        BackgroundEditorWork::sharedPool().submit(std::move(work));
    } catch (const std::system_error&) {
        // The work was not taken on, so no result will replace the picture of the earlier cover;
        // it is removed here instead of standing for the wrong file.
        coverImage_ = {};
        showCover();
    }
}

void StandardPanel::showCover() {
    coverPicture_->setVisible(!coverImage_.isNull());
    if (coverImage_.isNull()) {
        coverPicture_->clear();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // A square picture at a ratio of 2 is scaled to 240 × 240 device pixels, the most that fits
    // 512 × 240.
    QPixmap picture = QPixmap::fromImage(coverImage_.scaled(QSize(innerWidth, coverHeight) * ratio,
                                                            Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Tells the label that these are device pixels. Without it the 240 × 240 picture would count
    // as 240 units high and overflow the 120 of the label.
    picture.setDevicePixelRatio(ratio);
    coverPicture_->setPixmap(picture);
}

// Shows the whole state of the model and may run at any time and as often as signals come.
// Controls whose change signals would write to the model are blocked while they are set, so
// showing a value does not count as a change by the user.
void StandardPanel::sync() {
    if (!model_) return;
    const ToolKind tool = model_->tool();
    const ToolOptions& options = model_->options();
    const bool loading = model_->loading();
    // Media without a picture reports a width of 0 here, so a player with sound alone does not
    // bring up the video area.
    const bool showsVideo = model_->player() && model_->media() && model_->media()->width > 0;
    const Rules::Preview preview =
        loading ? Rules::Preview::none : Rules::preview(tool, !model_->image().isNull(), showsVideo);

    const QString files = Rules::fileLine(model_->urls());
    fileLine_->setText(fileLine_->fontMetrics().elidedText(files, Qt::ElideMiddle, innerWidth));
    fileLine_->setToolTip(files.toHtmlEscaped());
    loading_->setVisible(loading);
    if (crop_) {
        crop_->setVisible(preview == Rules::Preview::crop);
        // The height follows the picture: 1920 × 1080 gives 256 × 1080 / 1920 = 144. A tall 1080 ×
        // 1920 would need 455 and stops at 280, and a wide 4000 × 1000 would get 64 and is raised
        // to 120.
        if (const auto size = cropControls_->pictureSize()) {
            cropPreview_->setPicture(model_->image(), *size);
            // As tall as the picture at the column's width, within bounds.
            cropPreview_->setFixedHeight(std::clamp(int(innerWidth * size->height() / size->width()), 120, 280));
        }
        cropPreview_->setSelection(options.crop);
    }
    if (collage_) collage_->setVisible(preview == Rules::Preview::collage);
    video_->setVisible(preview == Rules::Preview::video);
    // The area is given the player only while it shows; for other previews it keeps what it had.
    if (preview == Rules::Preview::video) video_->sync(model_->player(), false);
    waveform_->setVisible(preview == Rules::Preview::waveformSymbol);
    if (cover_) {
        cover_->setVisible(preview == Rules::Preview::cover);
        const QSignalBlocker quiet(canvas_);
        canvas_->setCurrentIndex(int(canvasShape(options.canvasWidth, options.canvasHeight)));
    }
    // Items below the preview wait for the load too.
    for (QWidget* section : {static_cast<QWidget*>(trimStrip_), static_cast<QWidget*>(playhead_), transport_,
                             speed_ ? speed_->parentWidget() : nullptr, static_cast<QWidget*>(channels_), silence_, frames_,
                             split_, order_})
        if (section) section->setVisible(!loading);
    if (playhead_) {
        // A slider holds its value within its range, so the range is set before the position is
        // asked for below: 8 s shown while the maximum was still 5 s would stop at 5. The blocker
        // keeps a value pushed back by a shorter range from becoming a seek.
        const QSignalBlocker quiet(playhead_);
        playhead_->setRange(0, int(std::lround(Rules::playheadMaximum(model_->media()) * 1000)));
    }
    if (transport_) setSymbol(play_, model_->playing() ? "pause.fill" : "play.fill");
    pacedPosition_->request();
    if (speed_) {
        const QSignalBlocker quiet(speed_);
        // A speed that is not in the list gives -1, and the box then shows no choice.
        speed_->setCurrentIndex(speed_->findData(options.speed));
    }
    if (silence_) {
        const QSignalBlocker quietToggle(automatic_);
        automatic_->setChecked(options.automaticTrim);
        const QSignalBlocker quietSlider(threshold_);
        // The handle is left alone while the user holds it. The slider knows whole decibels, so
        // -42.7 is cut to -42, while the text below is made from the exact value.
        if (!threshold_->isSliderDown()) threshold_->setValue(int(options.silenceThreshold));
        thresholdBlock_->setVisible(options.automaticTrim);
        thresholdValue_->setText(TrimAudioPanel::thresholdText(options.silenceThreshold));
    }
    if (frames_) frameTimes_->setText(Rules::frameTimesText(options.times));
    if (split_ && splitField_->text() != model_->splitText()) splitField_->setText(model_->splitText());

    const auto& error = model_->error();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    // An error blocks Save as long as it stands in the model, and the label above says why.
    save_->setEnabled(!loading && !error);
}

// The light counterpart of sync(), run through pacedPosition_ for the player's ticks; it leaves
// the range to sync(). A position of 1.2346 s is shown at 1235 milliseconds.
void StandardPanel::syncPosition() {
    if (!model_) return;
    if (playhead_) {
        const QSignalBlocker quiet(playhead_);
        playhead_->setValue(int(std::lround(model_->position() * 1000)));
    }
    if (transport_) position_->setText(Rules::positionText(model_->position()));
}

// Keys that the focused child leaves unhandled come up to the panel, so Return in a text field can
// reach Save too. What pressOnReturn() does not take goes on to the base class.
void StandardPanel::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(event, save_)) QWidget::keyPressEvent(event);
}

}  // namespace tamarindle
