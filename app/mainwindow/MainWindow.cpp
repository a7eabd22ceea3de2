/*
 * Builds the main window around one MainWindowModel and keeps the two in step. A row chosen in the
 * sidebar goes into the model, and the model's signal runs showSection, which swaps the detail
 * view, the toolbar items, the selected row and the title. Drops take the same way round: they
 * become a picker request in the model, and syncPicker opens the dialog for it. Picker and tour
 * open only while the window is visible, so a request made earlier waits in the model until
 * showEvent runs both syncs again.
 */
#include "app/mainwindow/MainWindow.h"

#include <QAction>
#include <QDropEvent>
#include <QKeySequence>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/jobs/Preferences.h"
#include "app/mainwindow/ActivityView.h"
#include "app/mainwindow/FileDrop.h"
#include "app/mainwindow/FormatsView.h"
#include "app/mainwindow/GestureHint.h"
#include "app/mainwindow/HomeView.h"
#include "app/mainwindow/MainSection.h"
#include "app/mainwindow/MainWindowModel.h"
#include "app/mainwindow/OnboardingView.h"
#include "app/mainwindow/SectionToolbar.h"
#include "app/mainwindow/SidebarModel.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/Brand.h"
#include "app/shell/SymbolIcon.h"
#include "platform/desktop/PortalSetting.h"

namespace tamarindle {

namespace {

// A sidebar row: the section's symbol and title, and its badge as a count on
// a rounded plate at the trailing edge when it is not 0.
class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row is at least the font's height plus 14 pixels high, and the style's own height wins
    // when it is larger. With a font 17 pixels high the floor is 31.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 14));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const int badge = index.data(SidebarModel::BadgeRole).toInt();
        if (badge == 0) return;
        const QString text = QString::number(badge);
        QFont font = textFont(option.font, TextStyle::caption, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int height = metrics.height() + 2;
        // The plate is never narrower than it is high, so its half-circle ends always fit. With a
        // font 14 pixels high and a number 7 wide, the plate is 16 high and 19 wide.
        const int width = std::max(height, metrics.horizontalAdvance(text) + 12);
        const QRect plate(option.rect.right() - 8 - width, option.rect.center().y() - height / 2, width, height);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(plate), height / 2.0, height / 2.0);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // On a selected row the two colours change places: the plate takes the highlighted text's
        // colour and the number the highlight's, so the number still stands out.
        painter->fillPath(path, selected ? option.palette.color(QPalette::HighlightedText).darker(103)
                                         : quaternary(option.palette, 1.6));
        painter->setFont(font);
        painter->setPen(selected ? option.palette.color(QPalette::Highlight)
                                 : secondaryTextColour(option.palette));
        painter->drawText(plate, Qt::AlignCenter, text);
        painter->restore();
    }
};

// The sidebar's list. A list lays all its rows out again, one turn of the
// event loop later, whenever any of them changes, and draws itself whole: a
// badge changes no row's size, so only its row is drawn again, at once.
class SidebarList : public QListView {
protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override {
        // The roles must be the badge's alone. An empty list, which in Qt means that anything may
        // have changed, or a badge together with another role takes the full path, because the
        // row's size may differ then.
        if (roles == QList<int>{SidebarModel::BadgeRole})
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        else
            QListView::dataChanged(topLeft, bottomRight, roles);
    }
};

}  // namespace

// Members are set up in the order the class declares them, so services_ is filled before the views
// read from it; the parameter has been moved from and is not to be used in the body. Home is made
// here because home() hands out a reference at any time, while the other sections wait for their
// first showing.
MainWindow::MainWindow(MainWindowModel& model, Services services, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      services_(std::move(services)),
      sidebarModel_(new SidebarModel(services_.jobs, this)),
      sidebar_(new SidebarList),
      hint_(new GestureHint(services_.preferences)),
      detail_(new QStackedWidget),
      home_(new HomeView(model_, services_.jobs,
                         {.chooseFiles = services_.chooseFiles, .openDownloadWindow = services_.openDownloadWindow})),
      chooseFiles_(new QAction(symbolIcon("plus"), tr("Choose Files…"), this)),
      toolbar_(addToolBar(tr("Main"))) {
    setAcceptDrops(true);
    setMinimumSize(minimumContentSize);

    // The toolbar's button runs the chooser itself; Ctrl+O is the menu's
    // alone (a second Ctrl+O in the window would make both ambiguous).
    chooseFiles_->setToolTip(tr("Choose files to convert (%1)")
                                 .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));
    connect(chooseFiles_, &QAction::triggered, this, [this] {
        // The chooser may be left out of the services, and calling an empty std::function throws.
        if (services_.chooseFiles) services_.chooseFiles();
    });
    auto* toolbar = toolbar_;
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The window's context menu offers this action for hiding the toolbar; disabled, it cannot
    // take the toolbar away.
    toolbar->toggleViewAction()->setEnabled(false);
    // The spacer takes all the free width and so pushes what is added after it to the trailing
    // edge: the button now, and the sections' own items later, which showSection appends behind
    // it.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(chooseFiles_);

    detail_->addWidget(home_);
    // With its slot filled, Home is found by showSection and never made a second time.
    sectionViews_[static_cast<std::size_t>(MainSection::home)] = home_;

    auto* split = new QSplitter(Qt::Horizontal);
    // Dragging the handle cannot shrink the sidebar to nothing, so hiding it is left to
    // toggleSidebar and isSidebarShown stays right.
    split->setChildrenCollapsible(false);
    sidebarPane_ = makeSidebar();
    split->addWidget(sidebarPane_);
    split->addWidget(detail_);
    // Extra width goes to the detail area alone. At the default width of 900 the split starts as
    // 190 and 710.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({190, defaultSize.width() - 190});
    setCentralWidget(split);

    connect(&model_, &MainWindowModel::sectionChanged, this, &MainWindow::showSection);
    connect(&model_, &MainWindowModel::pickerSelectionChanged, this, &MainWindow::syncPicker);
    connect(&model_, &MainWindowModel::showOnboardingChanged, this, &MainWindow::syncTour);
    // The model signals only changes, so the first section has to be shown by hand. It need not be
    // Home: the controller may have set another one before making the window.
    showSection();
}

QWidget* MainWindow::makeSidebar() {
    sidebar_->setModel(sidebarModel_);
    // A view does not own its delegate; the parent given here is what deletes it.
    sidebar_->setItemDelegate(new SidebarDelegate(sidebar_));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    sidebar_->setSpacing(1);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setAccessibleName(tr("Sections"));
    // The window's background, like a sidebar, rather than a white list.
    sidebar_->viewport()->setAutoFillBackground(false);
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the former one would hear nothing.
    connect(sidebar_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // No current row means no choice by the user, so the model keeps its section.
                if (current.isValid()) model_.setSection(SidebarModel::sectionAt(current.row()));
            });

    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(170);
    sidebar->setMaximumWidth(240);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sidebar_, 1);
    auto* hintBox = new QVBoxLayout;
    hintBox->setContentsMargins(12, 12, 12, 12);
    hintBox->addWidget(hint_);
    layout->addLayout(hintBox);
    return sidebar;
}

// Asks for the hidden flag and not for isVisible, which is false for every child of a hidden
// window. The answer therefore holds while the main window itself is closed.
bool MainWindow::isSidebarShown() const { return !sidebarPane_->isHidden(); }

void MainWindow::toggleSidebar() { sidebarPane_->setHidden(!sidebarPane_->isHidden()); }

QWidget* MainWindow::currentSectionView() const { return detail_->currentWidget(); }

void MainWindow::resizeToContent(QSize content) {
    resize(content);
    // The menu bar and the toolbar are inside the window, above the content.
    layout()->activate();
    // The first resize and the activated layout give real heights to measure. For a content of 900
    // by 600 under 70 pixels of bars, the window is now 600 high and its central widget 530, so
    // the window grows to 900 by 670.
    resize(content + QSize(0, height() - centralWidget()->height()));
}

QString MainWindow::titleFor(MainSection section) {
    if (section == MainSection::home) return Brand::appName();
    return tr("%1 — %2").arg(title(section), Brand::appName());
}

QWidget* MainWindow::makeSectionView(MainSection section) {
    switch (section) {
    case MainSection::home: return home_;
    case MainSection::tools: {
        ToolsView::Actions actions{.perform = services_.perform};
        // Set only when the service is there: assigning an empty function would wipe out the one
        // ToolsView::Actions starts with.
        if (services_.chooseToolFiles) actions.choose = services_.chooseToolFiles;
        if (services_.alert) actions.alert = services_.alert;
        return new ToolsView(std::move(actions));
    }
    case MainSection::activity: return new ActivityView(services_.jobs);
    case MainSection::formats: return new FormatsView;
    }
    return home_;
}

void MainWindow::showSection() {
    const MainSection section = model_.section();
    const std::size_t index = static_cast<std::size_t>(section);
    // A reference to the slot, so that a view made below is kept for the next visit.
    QWidget*& view = sectionViews_[index];
    if (!view) {
        view = makeSectionView(section);
        detail_->addWidget(view);
        // The items join the toolbar once, with the view. Their actions are kept because a toolbar
        // shows and hides a widget through its action, not through the widget.
        if (const auto* items = dynamic_cast<const SectionToolbar*>(view))
            for (QWidget* item : items->toolbarItems()) sectionItems_[index].push_back(toolbar_->addWidget(item));
    }
    // Must be read before the stack switches; afterwards the view is always the current one.
    const bool shownAnew = detail_->currentWidget() != view;
    detail_->setCurrentWidget(view);
    for (std::size_t other = 0; other < sectionItems_.size(); ++other)
        for (QAction* item : sectionItems_[other]) item->setVisible(other == index);
    if (auto* toolbarSection = dynamic_cast<SectionToolbar*>(view); toolbarSection && shownAnew)
        toolbarSection->sectionShown();
    const QModelIndex row = sidebarModel_->index(SidebarModel::rowOf(section));
    // This matters when the change came from elsewhere, such as a menu. Moving the row runs the
    // sidebar's handler, which sets the same section again, and the model stays silent on an equal
    // value, so the round ends there.
    if (sidebar_->currentIndex() != row) sidebar_->setCurrentIndex(row);
    setWindowTitle(titleFor(section));
}

// Qt marks a widget visible before sending it this event, so the isVisible tests in both syncs
// already pass.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Requests made while the window was hidden show now.
    syncPicker();
    syncTour();
}

void MainWindow::syncPicker() {
    const auto& selection = model_.pickerSelection();
    if (picker_ && (!selection || picker_->selectionId() != selection->id)) {
        // Closing it dismisses only its own request, never the newer one.
        if (picker_->isVisible()) picker_->reject();
        // A dialog that deletes itself on closing does so only back in the event loop, so the
        // guarded pointer would still be set. Cleared here, it lets the code below open the newer
        // request at once.
        picker_ = nullptr;
    }
    if (!selection || picker_ || !isVisible()) return;
    picker_ = new ActionPickerDialog(model_, *selection, services_.preferences.usableOutputFolder(),
                                     services_.perform, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, unlike exec, so the model can go on changing and replace this picker while
    // it is up.
    picker_->open();
}

void MainWindow::syncTour() {
    if (!model_.showOnboarding()) {
        // The handler connected below then sets a value the model already holds, which signals
        // nothing.
        if (tour_) tour_->close();
        return;
    }
    if (tour_ || !isVisible()) return;
    auto* tour = new OnboardingView(services_.preferences,
                                    services_.reduceMotion ? *services_.reduceMotion : ReduceMotion::shared(), this);
    tour->setAttribute(Qt::WA_DeleteOnClose);
    // However it ends, the request is over: a later one opens it again.
    connect(tour, &QDialog::finished, this, [this] { model_.setShowOnboarding(false); });
    tour_ = tour;
    tour->open();
}

// None while no tour exists: the guarded pointer empties itself when the dialog is deleted, and
// qobject_cast passes null on.
OnboardingView* MainWindow::tour() const { return qobject_cast<OnboardingView*>(tour_.data()); }

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptAsCopy(*event)) drag_.enter(*event->mimeData());
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(*event); }

void MainWindow::dragLeaveEvent(QDragLeaveEvent*) { drag_.leave(); }

void MainWindow::dropEvent(QDropEvent* event) {
    // A refused drop leaves the model alone, and a drop that yields no files ends in present,
    // which ignores an empty list.
    if (acceptAsCopy(*event)) model_.present(drag_.drop(*event->mimeData()));
}

}  // namespace tamarindle
