#include "app/mainwindow/HomeView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/mainwindow/DropZone.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/MainWindowModel.h"
#include "app/mainwindow/RecentJobs.h"
#include "app/mainwindow/TileButton.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// A rounded plate of the view background behind the recent rows.
class Card : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(plate, palette().color(QPalette::Base));
    }
};

QLabel* symbolLabel(std::string_view symbol, int side, const QColor& colour) {
    auto* label = new QLabel;
    label->setPixmap(symbolIcon(symbol, colour).pixmap(side, side));
    return label;
}

TileButton* makeDownloadCard(const std::function<void()>& open) {
    auto* card = new TileButton;
    card->setContentDirection(true);
    card->setAccessibleName(QObject::tr("Download from Link"));
    auto* content = card->contentLayout();
    content->setContentsMargins(8, 8, 8, 8);
    content->setSpacing(12);
    const QFont titleFont = textFont(card->font(), TextStyle::title);
    const int linkSide = QFontMetrics(titleFont).height();
    content->addWidget(symbolLabel("link.circle.fill", linkSide, card->palette().color(QPalette::Highlight)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QLabel(QObject::tr("Download from Link"));
    title->setFont(textFont(card->font(), TextStyle::headline));
    auto* detail = new QLabel(QObject::tr("YouTube, X, TikTok and Instagram → MP3 or MP4"));
    detail->setFont(textFont(card->font(), TextStyle::callout));
    setSecondaryText(*detail);
    texts->addWidget(title);
    texts->addWidget(detail);
    content->addLayout(texts);
    content->addStretch(1);
    const int arrowSide = QFontMetrics(card->font()).height();
    content->addWidget(symbolLabel("arrow.right", arrowSide, secondaryTextColour(card->palette())));
    QObject::connect(card, &TileButton::clicked, card, [open] {
        if (open) open();
    });
    return card;
}

}  // namespace

HomeView::HomeView(MainWindowModel& model, JobCenter& jobs, Actions actions, QWidget* parent)
    : QScrollArea(parent),
      model_(model),
      jobs_(jobs),
      column_(new QWidget),
      dropZone_(new DropZone(model, actions.chooseFiles)),
      downloadCard_(makeDownloadCard(actions.openDownloadWindow)),
      recent_(new QWidget),
      seeAll_(new QPushButton(tr("See All"))),
      rows_(new Card) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto* heading = new QLabel(tr("Recent Activity"));
    heading->setFont(textFont(font(), TextStyle::headline));
    seeAll_->setFlat(true);
    seeAll_->setAutoDefault(false);
    seeAll_->setCursor(Qt::PointingHandCursor);
    QPalette link = seeAll_->palette();
    link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
    seeAll_->setPalette(link);
    connect(seeAll_, &QPushButton::clicked, this, [this] { model_.setSection(MainSection::activity); });
    auto* header = new QHBoxLayout;
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(seeAll_);
    auto* recentLayout = new QVBoxLayout(recent_);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    recentLayout->setSpacing(10);
    recentLayout->addLayout(header);
    recentLayout->addWidget(rows_);
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 6, 0, 6);
    rowsLayout->setSpacing(0);

    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(28, 28, 28, 28);
    columnLayout->setSpacing(28);
    columnLayout->addWidget(dropZone_);
    columnLayout->addWidget(downloadCard_);
    columnLayout->addWidget(recent_);
    columnLayout->addStretch(1);

    // The column takes all the width up to its maximum; what is left goes
    // to both sides alike.
    column_->setMaximumWidth(maximumColumnWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* content = new QWidget;
    auto* centred = new QHBoxLayout(content);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(0);
    centred->addWidget(column_, 1);
    centred->addStretch(0);
    setWidget(content);

    connect(&jobs_, &JobCenter::jobsChanged, this, &HomeView::rebuildRecentRows);
    rebuildRecentRows();
}

void HomeView::rebuildRecentRows() {
    auto* layout = static_cast<QVBoxLayout*>(rows_->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const JobList recent = recentJobs(jobs_.jobs());
    for (std::size_t i = 0; i < recent.size(); ++i) {
        QWidget* row = JobRowFactory::make(recent[i]);
        row->setParent(rows_);
        row->setContentsMargins(14, 0, 14, 0);
        layout->addWidget(row);
        if (i + 1 < recent.size()) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            QPalette faint = divider->palette();
            faint.setColor(QPalette::WindowText, quaternary(faint, 1.5));
            divider->setPalette(faint);
            // Indented past the rows' icons.
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("divider"));
            auto* holderLayout = new QHBoxLayout(holder);
            holderLayout->setContentsMargins(54, 0, 0, 0);
            holderLayout->addWidget(divider);
            layout->addWidget(holder);
        }
    }
    recent_->setVisible(!recent.empty());
}

}  // namespace tamarindle
