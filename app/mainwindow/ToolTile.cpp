/*
 * Draws one tool as a clickable tile: a symbol plate beside a title and a description. The
 * constructor fetches the texts and symbol name for the tool and lays them out once; later only
 * the plate does painting of its own. The tile keeps the tool's kind so that its owner can tell
 * the tiles apart.
 */
#include "app/mainwindow/ToolTile.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/jobs/ToolVocabulary.h"
#include "app/jobs/WheelAction.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

constexpr int kPlateSide = 34;
constexpr qreal kPlateRadius = 9;
constexpr int kSymbolSide = 18;

// The tool's symbol in the accent colour on a rounded plate of the accent
// at 0.12.
class SymbolPlate : public QWidget {
public:
    explicit SymbolPlate(std::string_view symbol) : symbol_(symbol) { setFixedSize(kPlateSide, kPlateSide); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), kPlateRadius, kPlateRadius);
        // The palette is read at each paint, so a changed accent shows at the next one.
        painter.fillPath(plate, accent(palette(), 0.12));
        // Centres the symbol: (34 - 18) / 2 leaves 8 on each side.
        const QRect symbol((width() - kSymbolSide) / 2, (height() - kSymbolSide) / 2, kSymbolSide, kSymbolSide);
        symbolIcon(symbol_, accent(palette(), 1)).paint(&painter, symbol);
    }

private:
    // Only a view: the characters must outlive the plate.
    std::string_view symbol_;
};

}  // namespace

ToolTile::ToolTile(ToolKind tool, QWidget* parent) : TileButton(parent), tool_(tool) {
    const QString title = WheelAction::toolTitle(tool);
    const QString blurb = toolBlurb(tool);
    // The words are shown by child labels, so the tile itself needs them for assistive technology.
    setAccessibleName(title);
    setAccessibleDescription(blurb);
    setMinimumHeight(minimumTileHeight);
    setContentDirection(true);

    auto* content = contentLayout();
    content->setSpacing(12);
    content->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    content->addWidget(new SymbolPlate(toolSymbolName(tool)), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setTextFormat(Qt::PlainText);
    // A narrow window gives a long title a second line rather than cut it.
    titleLabel->setWordWrap(true);
    titleLabel->setFont(textFont(font(), TextStyle::headline, QFont::DemiBold));
    auto* blurbLabel = new QLabel(blurb);
    blurbLabel->setTextFormat(Qt::PlainText);
    blurbLabel->setWordWrap(true);
    blurbLabel->setFont(textFont(font(), TextStyle::caption));
    setSecondaryText(*blurbLabel);
    texts->addWidget(titleLabel);
    texts->addWidget(blurbLabel);
    // Takes up spare height, so the two labels stay together at the top.
    texts->addStretch(1);
    // The stretch of 1 against the plate's 0 gives the texts the room left over.
    content->addLayout(texts, 1);
}

}  // namespace tamarindle
