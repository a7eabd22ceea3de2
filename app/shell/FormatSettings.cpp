/*
 * Builds a settings pane that pairs a list of output formats with the conversion options of the
 * selected one. One table of which format takes which option decides both the list's entries and
 * the form's rows, so the two agree. Choosing a row rebuilds the form, and each new control gets a
 * binding to the stored settings plus a closure in showers_ that reads the stored value back into
 * its widget. Changes by the user go out through the binding; formatsChanged from the preferences
 * runs the closures again. The list's row, selected_ and the form have to stay in step, which
 * keepSelection and select see to.
 */
#include "app/shell/FormatSettings.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

#include "app/jobs/FormatVocabulary.h"
#include "app/jobs/Preferences.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

using Control = FormatSettings::Control;

bool holds(std::initializer_list<FileFormat::Value> formats, FileFormat format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Each number fills the pattern's %1 and is also the value stored, so 128 with "%1 kbps" becomes
// "128 kbps" paired with 128. Translation tools cannot collect a pattern that reaches tr() as a
// variable, so callers wrap the literal in QT_TR_NOOP.
PickerOptions<std::int64_t> numbered(std::initializer_list<std::int64_t> values, const char* pattern) {
    PickerOptions<std::int64_t> options;
    for (const auto value : values) options.push_back({FormatSettings::tr(pattern).arg(value), value});
    return options;
}

}  // namespace

// The order of the tests is the order of the rows in the form. mp4 passes the first and the fourth
// and yields quality, then height; tiff yields metadata alone; a format named in no test yields an
// empty vector and is left out of the pane. A new control needs a test here and a case in
// buildControls.
std::vector<Control> FormatSettings::controls(FileFormat format) {
    using F = FileFormat;
    std::vector<Control> shown;
    if (holds({F::jpg, F::webp, F::heic, F::mp4, F::mov, F::mkv}, format)) shown.push_back(Control::quality);
    if (holds({F::jpg, F::png, F::webp, F::heic, F::tiff}, format)) shown.push_back(Control::metadata);
    if (holds({F::mp3, F::m4a}, format)) shown.push_back(Control::bitrate);
    if (holds({F::mp4, F::mov, F::mkv}, format)) shown.push_back(Control::height);
    if (holds({F::gif}, format)) shown.push_back(Control::gif);
    if (holds({F::zip, F::gzip, F::flac}, format)) shown.push_back(Control::compression);
    return shown;
}

// A format's position in this vector is its row in the list, because the constructor adds the
// items in this order; keepSelection and select rely on that to turn a format into a row.
std::vector<FileFormat> FormatSettings::configurableFormats() {
    std::vector<FileFormat> formats;
    for (const FileFormat format : FileFormat::allCases())
        if (!controls(format).empty()) formats.push_back(format);
    return formats;
}

// Made on the first call and kept until the program ends. The closures in showers_ refer to the
// returned list without copying it, so it must not become a temporary.
const PickerOptions<ConversionQuality>& FormatSettings::qualityOptions() {
    static const PickerOptions<ConversionQuality> options = [] {
        PickerOptions<ConversionQuality> made;
        // The quality titles are shown as they are, untranslated.
        for (const ConversionQuality quality : ConversionQuality::allCases())
            made.push_back({QString::fromUtf8(quality.title().data(), static_cast<qsizetype>(quality.title().size())),
                            quality});
        return made;
    }();
    return options;
}

const PickerOptions<std::int64_t>& FormatSettings::bitrateOptions() {
    static const auto options = numbered({128, 192, 256, 320}, QT_TR_NOOP("%1 kbps"));
    return options;
}

// "Original" comes first and stores 0 in place of a pixel count; the other entries store the
// number they show, so "1080 px" stores 1080.
const PickerOptions<std::int64_t>& FormatSettings::heightOptions() {
    static const auto options = [] {
        PickerOptions<std::int64_t> made{{tr("Original"), 0}};
        for (auto& option : numbered({2160, 1080, 720, 480}, QT_TR_NOOP("%1 px"))) made.push_back(option);
        return made;
    }();
    return options;
}

const PickerOptions<std::int64_t>& FormatSettings::frameRateOptions() {
    static const auto options = numbered({10, 15, 24, 30}, QT_TR_NOOP("%1 fps"));
    return options;
}

const PickerOptions<std::int64_t>& FormatSettings::widthOptions() {
    static const auto options = numbered({480, 640, 960, 1280}, QT_TR_NOOP("%1 px"));
    return options;
}

// The titles stand for plain numbers in the stored record: choosing "Balanced" writes 6. The same
// three levels serve zip, gzip and flac.
const PickerOptions<std::int64_t>& FormatSettings::compressionOptions() {
    static const PickerOptions<std::int64_t> options{{tr("Fast"), 1}, {tr("Balanced"), 6}, {tr("Maximum"), 9}};
    return options;
}

FormatSettings::FormatSettings(Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setFixedSize(600, 360);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("formatList"));
    list_->setFixedWidth(150);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(16, 16));
    list_->setAutoFillBackground(true);
    list_->setBackgroundRole(QPalette::Window);
    list_->viewport()->setBackgroundRole(QPalette::Window);
    for (const FileFormat format : configurableFormats()) {
        auto* item = new QListWidgetItem(symbolIcon(formatSymbolName(format)), QString::fromStdString(format.displayName()));
        // The item carries the format's index in allCases(), not its row: formats without controls
        // are skipped in the list, so the two numbers can differ.
        item->setData(Qt::UserRole, static_cast<int>(format.index()));
        item->setSizeHint(QSize(0, 24));
        list_->addItem(item);
    }
    columns->addWidget(list_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    columns->addWidget(divider);

    auto* form = new QWidget;
    columns->addWidget(form, 1);
    SettingsForm grouped(*form);
    const auto settings = grouped.addSection();
    section_ = settings.box;
    section_->setObjectName(QStringLiteral("formatSection"));
    rows_ = settings.rows;
    const auto actions = grouped.addSection();
    auto* restore = new QPushButton(tr("Restore Defaults"));
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    SettingsForm::addRow(actions, {nullptr, restore});

    connect(list_, &QListWidget::itemSelectionChanged, this, &FormatSettings::keepSelection);
    connect(restore, &QPushButton::clicked, this, &FormatSettings::restoreDefaults);
    connect(&preferences_, &Preferences::formatsChanged, this, &FormatSettings::showSettings);
    // The signal is already connected, so this runs keepSelection and select. The first row is the
    // format selected_ starts with, so select returns before building anything, and the form needs
    // the explicit buildControls() that follows.
    list_->setCurrentRow(0);
    buildControls();
}

void FormatSettings::keepSelection() {
    const auto chosen = list_->selectedItems();
    if (chosen.isEmpty()) {
        // One format is always selected: an emptied list gets its row back.
        const auto formats = configurableFormats();
        const auto row = std::find(formats.begin(), formats.end(), selected_) - formats.begin();
        // Selecting the row again would emit itemSelectionChanged and enter this method a second
        // time. The blocker silences the list's signals while its selection still changes.
        const QSignalBlocker blocker(list_);
        list_->setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
        return;
    }
    select(FileFormat::allCases()[chosen.front()->data(Qt::UserRole).toUInt()]);
}

// Serves clicks, which arrive through keepSelection, as well as direct calls. The row is moved
// with signals blocked, so a direct call does not come back through keepSelection. Choosing the
// current format again stops before the rebuild and keeps the existing widgets.
void FormatSettings::select(FileFormat format) {
    const auto formats = configurableFormats();
    const auto found = std::find(formats.begin(), formats.end(), format);
    if (found == formats.end()) return;
    {
        const QSignalBlocker blocker(list_);
        list_->setCurrentRow(static_cast<int>(found - formats.begin()), QItemSelectionModel::ClearAndSelect);
    }
    if (format == selected_) return;
    selected_ = format;
    buildControls();
}

void FormatSettings::buildControls() {
    // The closures hold raw pointers to widgets that removeRow deletes, so they are dropped first;
    // one run after the removal would touch a freed widget.
    showers_.clear();
    while (rows_->rowCount() > 0) rows_->removeRow(0);
    section_->setTitle(tr("%1 Output").arg(QString::fromStdString(selected_.displayName())));

    // Every binding keeps the format it was made for, so a control never
    // writes to a later selection.
    const auto addPicker = [this](const QString& label, const char* name, auto field, const auto& options) {
        const auto binding = preferences_.formatSettingBinding(selected_, field);
        using Value = decltype(binding.value());
        auto* box = makePopUpPicker<Value>(options, [binding](const Value& value) { binding.setValue(value); });
        box->setObjectName(QLatin1String(name));
        rows_->addRow(label, box);
        // The closure keeps a reference to the options, so a list passed to addPicker has to
        // outlive the form, as the static lists above do.
        showers_.push_back([box, binding, &options] { showOption(*box, options, binding.value()); });
    };
    for (const Control control : controls(selected_)) {
        switch (control) {
            case Control::quality:
                addPicker(tr("Quality"), "quality", &ConversionSettings::quality, qualityOptions());
                break;
            case Control::metadata: {
                const auto binding = preferences_.formatSettingBinding(selected_, &ConversionSettings::preserveMetadata);
                auto* toggle = new QCheckBox(tr("Keep metadata"));
                toggle->setObjectName(QStringLiteral("preserveMetadata"));
                // setChecked does not emit clicked, so showing a stored value through the closure
                // below never writes it back.
                connect(toggle, &QCheckBox::clicked, this, [binding](bool on) { binding.setValue(on); });
                rows_->addRow(toggle);
                showers_.push_back([toggle, binding] {
                    const QSignalBlocker blocker(toggle);
                    toggle->setChecked(binding.value());
                });
                break;
            }
            case Control::bitrate:
                addPicker(tr("Bitrate"), "audioBitrate", &ConversionSettings::audioBitrate, bitrateOptions());
                break;
            case Control::height:
                addPicker(tr("Maximum height"), "maximumHeight", &ConversionSettings::maximumHeight, heightOptions());
                break;
            case Control::gif:
                addPicker(tr("Frame rate"), "gifFPS", &ConversionSettings::gifFPS, frameRateOptions());
                addPicker(tr("Maximum width"), "gifWidth", &ConversionSettings::gifWidth, widthOptions());
                break;
            case Control::compression:
                addPicker(tr("Compression"), "compression", &ConversionSettings::compression, compressionOptions());
                break;
        }
    }
    // The new controls do not show their stored values yet; this first pass over the closures
    // fills them in.
    showSettings();
}

// Refreshes the existing widgets without rebuilding them: which rows appear depends on the format
// alone, so a changed value never adds or removes one.
void FormatSettings::showSettings() {
    for (const auto& show : showers_) show();
}

// Replaces the format's whole record in one save, including fields for which the pane shows no
// control. The widgets are not touched here; they are refreshed when formatsChanged arrives.
void FormatSettings::restoreDefaults() {
    preferences_.saveFormatSettings(selected_, ConversionSettings::defaults(selected_));
}

}  // namespace tamarindle
