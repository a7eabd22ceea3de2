#include "app/editor/panels/PanelControls.h"

#include <QFontDatabase>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"
#include "app/editor/EditorTheme.h"
#include "app/shell/SymbolIcon.h"
#include "core/MediaDetails.h"

namespace tamarindle {

double frameStepSeconds(const std::optional<MediaDetails>& media) {
    return media && media->frameRate > 0 ? 1.0 / media->frameRate : 1.0 / 30;
}

QPushButton* symbolButton(std::string_view symbol, const QString& accessibleName, const QString& title,
                          QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    setSymbol(button, symbol);
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(accessibleName);
    button->setToolTip(title.isEmpty() ? accessibleName : QString());
    button->setAutoDefault(false);
    return button;
}

void setSymbol(QPushButton* button, std::string_view symbol) { button->setIcon(symbolIcon(symbol)); }

QWidget* loadingIndicator(const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("loading"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto* bar = new QProgressBar(box);
    // No range: the platform's busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setAccessibleName(title);
    layout->addWidget(bar);
    auto* label = EditorTheme::secondaryLabel(12, box);
    label->setText(title);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    layout->addStretch();
    return box;
}

QLabel* timeLabel(int pixelSize, QWidget* parent) {
    auto* label = EditorTheme::secondaryLabel(pixelSize, parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("error"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont caption = label->font();
    caption.setPixelSize(12);
    label->setFont(caption);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    label->setPalette(red);
    label->hide();
    return label;
}

void queueSilenceDetection(QObject* context, EditorModel& model) {
    QMetaObject::invokeMethod(
        context,
        [model = QPointer<EditorModel>(&model)] {
            if (model && !model->isClosed()) model->detectSilence();
        },
        Qt::QueuedConnection);
}

}  // namespace tamarindle
