/*
 * Builds the settings for where results are saved and how images and video are compressed. The
 * controls only write to Preferences; the signals that class declares lead back to
 * showPreferences(), which reloads the whole widget, so changes made elsewhere appear too.
 * folderRow() works out the state of the folder line from the preferences alone, apart from any
 * widget. The Preferences object is used by reference and must outlive this widget.
 */
#include "app/shell/OutputSettings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>

#include "app/jobs/Preferences.h"

namespace tamarindle {

namespace {

// A label that shows as much of its text as fits, cutting in the middle.
class MiddleElidedLabel : public QLabel {
public:
    // The uncut text is kept apart because text() holds the cut version; each resize cuts afresh
    // from the full one, so a widened label regains its letters.
    void setFullText(const QString& text) {
        fullText_ = text;
        updateText();
    }
    // Eight average characters are enough, so a long folder name cannot force the row wider than
    // the space it has.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 8, QLabel::minimumSizeHint().height()}; }
    // Measures the full text, not the cut one; otherwise a label once shortened would ask for no
    // more than its shortened width.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(fullText_), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateText();
    }

private:
    // setText() makes the layout ask for the hints again. Their widths don't depend on the cut
    // text, so calling this from a resize doesn't set off another one.
    void updateText() { setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width())); }

    QString fullText_;
};

constexpr int folderIconSide = 18;

}  // namespace

// With the location "In a folder" and nothing chosen, folder is empty and missing is false: the
// row shows its placeholder without a warning. With a folder chosen that usableOutputFolder()
// doesn't return, missing is true.
OutputSettings::FolderRow OutputSettings::folderRow(const Preferences& preferences) {
    FolderRow row;
    row.shown = preferences.outputLocation() == OutputLocation::folder;
    if (!row.shown) return row;
    row.folder = preferences.outputFolder();
    row.missing = row.folder && !preferences.usableOutputFolder();
    return row;
}

// The list is built on the first call and kept, labels included, so translators must be installed
// before then. The same holds for the other option lists.
const PickerOptions<OutputLocation>& OutputSettings::locationOptions() {
    static const PickerOptions<OutputLocation> options{
        {tr("Beside the original"), OutputLocation::besideOriginal},
        {tr("In a folder"), OutputLocation::folder},
    };
    return options;
}

// The second string of each pair is the stored value: choosing "Smaller" stores "Strong". A label
// can be reworded or translated without touching saved preferences. Images and video share this
// list.
const PickerOptions<QString>& OutputSettings::strengthOptions() {
    static const PickerOptions<QString> options{
        {tr("Balanced"), QStringLiteral("Balanced")},
        {tr("Smaller"), QStringLiteral("Strong")},
    };
    return options;
}

const PickerOptions<int>& OutputSettings::imageLimitOptions() {
    static const PickerOptions<int> options = [] {
        // A limit of 0 stands for no resizing. The loop adds the others, so 1920 becomes "Longest
        // edge 1920 px" with the value 1920; the number is filled in after tr(), so one
        // translation serves all three.
        PickerOptions<int> made{{tr("Keep original size"), 0}};
        for (const int limit : {2560, 1920, 1280}) made.push_back({tr("Longest edge %1 px").arg(limit), limit});
        return made;
    }();
    return options;
}

OutputSettings::OutputSettings(Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setFixedWidth(520);
    SettingsForm form(*this);

    const auto save = form.addSection(tr("Save Results"), tr("Originals are never changed. If a name is taken, a "
                                                             "number is added."));
    auto* locationColumn = new QVBoxLayout;
    location_ = makeChoiceButtons<OutputLocation>(*this, *locationColumn, locationOptions(), ChoiceStyle::radioGroup,
                                                  [this](OutputLocation value) { preferences_.setOutputLocation(value); });
    save.rows->addRow(tr("Location"), locationColumn);

    folderRow_ = new QWidget;
    folderRow_->setObjectName(QStringLiteral("folderRow"));
    folderRow_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* folderLine = new QHBoxLayout(folderRow_);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderIcon_ = new QLabel;
    folderIcon_->setFixedSize(folderIconSide, folderIconSide);
    auto* name = new MiddleElidedLabel;
    // A folder name may contain characters that look like markup; plain text shows them as they
    // are.
    name->setTextFormat(Qt::PlainText);
    // showPreferences() casts folderName_ back to MiddleElidedLabel, so it must point to one.
    folderName_ = name;
    folderName_->setObjectName(QStringLiteral("folderName"));
    noFolder_ = new QLabel(tr("No folder chosen"));
    noFolder_->setForegroundRole(QPalette::PlaceholderText);
    auto* choose = new QPushButton(tr("Choose\u2026"));
    choose->setObjectName(QStringLiteral("chooseFolder"));
    folderLine->addWidget(folderIcon_);
    // The name and the placeholder have the same stretch and only one is visible at a time, so the
    // button keeps its place at the end of the row.
    folderLine->addWidget(folderName_, 1);
    folderLine->addWidget(noFolder_, 1);
    folderLine->addWidget(choose);
    save.rows->addRow(folderRow_);
    missingWarning_ = makeWarning(tr("This folder is missing. Choose an available folder before converting."));
    missingWarning_->setObjectName(QStringLiteral("missingFolderWarning"));
    save.rows->addRow(missingWarning_);

    const auto compress = form.addSection(tr("Compress"));
    auto* imageRow = new QHBoxLayout;
    imageStrength_ = makeChoiceButtons<QString>(*this, *imageRow, strengthOptions(), ChoiceStyle::segmented,
                                                [this](const QString& value) { preferences_.setImageStrength(value); });
    compress.rows->addRow(tr("Images"), imageRow);
    imageLimit_ = makePopUpPicker<int>(imageLimitOptions(), [this](int limit) { preferences_.setImageLimit(limit); });
    imageLimit_->setObjectName(QStringLiteral("imageLimit"));
    compress.rows->addRow(tr("Resize images"), imageLimit_);
    auto* videoRow = new QHBoxLayout;
    videoStrength_ = makeChoiceButtons<QString>(*this, *videoRow, strengthOptions(), ChoiceStyle::segmented,
                                                [this](const QString& value) { preferences_.setVideoStrength(value); });
    compress.rows->addRow(tr("Video"), videoRow);
    location_->setObjectName(QStringLiteral("outputLocation"));
    imageStrength_->setObjectName(QStringLiteral("imageStrength"));
    videoStrength_->setObjectName(QStringLiteral("videoStrength"));

    connect(choose, &QPushButton::clicked, this, &OutputSettings::chooseFolder);
    // The missing check runs on every change of the preferences, since any
    // of them may come after the folder has gone.
    const QMetaObject& meta = Preferences::staticMetaObject;
    // The slot is looked up by its signature as text: renaming it or giving it parameters without
    // changing this string makes the lookup fail. Having no parameters, it can be connected to a
    // signal with any arguments.
    const QMetaMethod show = metaObject()->method(metaObject()->indexOfSlot("showPreferences()"));
    // Starting at methodOffset() leaves out the signals inherited from QObject; destroyed() among
    // them would call the slot while Preferences is being torn down.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal) connect(&preferences_, meta.method(i), this, show);
    // Must come after all the controls are made, since it uses each of them.
    showPreferences();
}

void OutputSettings::showPreferences() {
    showOption(*location_, locationOptions(), preferences_.outputLocation());
    showOption(*imageStrength_, strengthOptions(), preferences_.imageStrength());
    showOption(*imageLimit_, imageLimitOptions(), preferences_.imageLimit());
    showOption(*videoStrength_, strengthOptions(), preferences_.videoStrength());

    const FolderRow row = folderRow(preferences_);
    folderRow_->setVisible(row.shown);
    folderIcon_->setVisible(row.folder.has_value());
    folderName_->setVisible(row.folder.has_value());
    noFolder_->setVisible(!row.folder);
    if (row.folder) {
        // The native path is in the file system's encoding, hence decodeName(); chooseFolder()
        // does the reverse with encodeName().
        const QString path = QFile::decodeName(row.folder->native().c_str());
        const QFileIconProvider icons;
        QIcon icon = icons.icon(QFileInfo(path));
        // A folder that is gone has no icon of its own.
        if (icon.isNull()) icon = icons.icon(QFileIconProvider::Folder);
        folderIcon_->setPixmap(icon.pixmap(QSize(folderIconSide, folderIconSide)));
        static_cast<MiddleElidedLabel*>(folderName_)->setFullText(QString::fromStdString(row.folder->displayName()));
        folderName_->setToolTip(QString::fromStdString(row.folder->displayPath()));
    }
    // The warning is a form row of its own, not a child of folderRow_, so hiding that row doesn't
    // hide it.
    missingWarning_->setVisible(row.missing);
}

// A folder can disappear without any preference changing, and so without a signal; reloading on
// show catches that.
void OutputSettings::showEvent(QShowEvent* event) {
    showPreferences();
    QWidget::showEvent(event);
}

// Returns at once: open() doesn't wait, and the result arrives through fileSelected. Cancelling
// doesn't emit that signal, so the stored folder stays as it was.
void OutputSettings::chooseFolder() {
    auto* chooser = new QFileDialog(this);
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, tr("Use Folder"));
    // Starts at the current folder if there is one; otherwise the dialog picks its own starting
    // place.
    if (const auto& folder = preferences_.outputFolder())
        chooser->setDirectory(QFile::decodeName(folder->native().c_str()));
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
        if (chosen.isEmpty()) return;
        preferences_.setOutputFolder(FileUrl(QFile::encodeName(chosen).toStdString()));
    });
    chooser->open();
}

}  // namespace tamarindle
