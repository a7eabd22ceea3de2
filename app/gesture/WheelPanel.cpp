#include "app/gesture/WheelPanel.h"

#include <QFileIconProvider>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QScreen>

#include "app/gesture/WheelDropView.h"
#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelView.h"
#include "app/jobs/Preferences.h"
#include "app/shell/PetalSector.h"
#include "platform/desktop/Compositing.h"
#include "platform/desktop/InputRegion.h"
#include "platform/desktop/PortalSetting.h"
#include "platform/desktop/SystemSound.h"

namespace tamarindle {

namespace {

// Closing: an ease-in, then the window goes once it has run.
constexpr double kClosing = 0.12;
constexpr auto kOrderOutDelay = std::chrono::milliseconds(140);

// One icon for the set: the type's own when every file is of one type.
QIcon iconForFiles(const std::vector<std::filesystem::path>& paths) {
    const QMimeDatabase types;
    std::optional<QMimeType> common;
    for (const auto& path : paths) {
        const QMimeType type =
            types.mimeTypeForFile(QString::fromStdString(path.filename().string()), QMimeDatabase::MatchExtension);
        if (common && *common != type) {
            common.reset();
            break;
        }
        common = type;
    }
    if (common) {
        const QIcon icon = QIcon::fromTheme(common->iconName(), QIcon::fromTheme(common->genericIconName()));
        if (!icon.isNull()) return icon;
    }
    return QFileIconProvider().icon(QFileIconProvider::File);
}

}  // namespace

WheelPanel::Desktop WheelPanel::Desktop::standard() {
    Desktop desktop;
    desktop.reduceMotion = [] { return ReduceMotion::shared().isOn(); };
    desktop.increasedContrast = [] {
        static PortalSetting* const highContrast =
            new PortalSetting(QDBusConnection::sessionBus(), QStringLiteral("org.gnome.desktop.a11y.interface"),
                              QStringLiteral("high-contrast"));
        return highContrast->value().toBool();
    };
    desktop.composited = windowsAreComposited;
    desktop.playPetalSound = [] {
        static SystemSound* const sound = new SystemSound(SystemSound::petalSound());
        sound->play();
    };
    return desktop;
}

WheelPanel::WheelPanel(Preferences& preferences, Clock& clock, Desktop desktop, QObject* parent)
    : QObject(parent), preferences_(preferences), clock_(clock), desktop_(std::move(desktop)) {}

WheelPanel::~WheelPanel() = default;

WheelDropView& WheelPanel::dropView() {
    if (!dropView_) {
        dropView_ = std::make_unique<WheelDropView>(model_, clock_);
        WheelDropView& view = *dropView_;
        view.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
        view.setAttribute(Qt::WA_ShowWithoutActivating);
        view.setAttribute(Qt::WA_TranslucentBackground);
        view.setWindowTitle(tr("Petal wheel"));
        view.setOnDrop([this](const std::vector<FileUrl>& urls, WheelAction action) {
            if (onDrop_) onDrop_(urls, action);
        });
        view.setAllowDrop([this] { return allowDrop_ && allowDrop_(); });
        view.setMoveOnlyNotice([this] { return moveOnlyNotice_ ? moveOnlyNotice_() : QString(); });
        view.setPetalSound([this] {
            if (preferences_.wheelSound() && desktop_.playPetalSound) desktop_.playPetalSound();
        });
    }
    return *dropView_;
}

void WheelPanel::setHooks(DropHandler onDrop, std::function<bool()> allowDrop) {
    onDrop_ = std::move(onDrop);
    allowDrop_ = std::move(allowDrop);
}

void WheelPanel::setMoveOnlyNotice(std::function<QString()> notice) { moveOnlyNotice_ = std::move(notice); }

bool WheelPanel::isWindowVisible() const { return dropView_ && dropView_->isVisible(); }

bool WheelPanel::holdsDrag() const { return dropView_ && dropView_->holdsDrag(); }

std::optional<std::vector<FileUrl>> WheelPanel::enteredFiles() const {
    if (!dropView_) return std::nullopt;
    return dropView_->enteredFiles();
}

void WheelPanel::placeWindow(QPointF point) {
    std::vector<wheelGeometry::ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    std::optional<wheelGeometry::ScreenArea> primary;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        primary = wheelGeometry::ScreenArea{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};

    WheelDropView& view = dropView();
    const bool composited = !desktop_.composited || desktop_.composited();
    WheelAppearance appearance;
    appearance.reduceMotion = desktop_.reduceMotion && desktop_.reduceMotion();
    appearance.reduceTransparency = !composited;
    appearance.increasedContrast = desktop_.increasedContrast && desktop_.increasedContrast();
    appearance.dark = view.palette().color(QPalette::Window).lightness() < 128;
    view.wheelView().setAppearance(appearance);
    // Without a compositor the window's corners would show as black: cut
    // it to the disc.
    if (composited) {
        view.clearMask();
    } else {
        const double inset = (wheelGeometry::side - wheelGeometry::ringDiameter) / 2;
        view.setMask(QRegion(QRectF(inset, inset, wheelGeometry::ringDiameter, wheelGeometry::ringDiameter)
                                 .toAlignedRect(),
                             QRegion::Ellipse));
    }
    view.move(wheelGeometry::origin(point, screens, primary).toPoint());
    view.setWindowOpacity(1);
    view.show();
    view.raise();
}

void WheelPanel::show(const DragSelection& selection, std::vector<WheelAction> actions, bool tools, QPointF point) {
    WheelDropView& view = dropView();
    view.setSelection(selection);
    const int count = static_cast<int>(actions.size());
    model_.setActions(std::move(actions));
    model_.setTools(tools);
    model_.setHighlighted(std::nullopt);
    model_.setFileCount(static_cast<int>(selection.urls().size()));
    model_.setFileIcon(iconForFiles(selection.urls()));
    // Other programs' drags find the wheel on its petals alone, set before
    // the window maps: a drop in the hub, between the petals or beside the
    // ring goes to the window beneath, as it would without the wheel (Ctrl,
    // the conversion shortcut, is also how a file manager is told to copy).
    QPainterPath petals;
    const RadialLayout layout = wheelGeometry::layout(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) petals.addPath(PetalSector(layout, index).path(QRectF(view.rect())));
    view.winId();
    setInputRegion(view.windowHandle(), petals);
    placeWindow(point);
    model_.raisePresentation();
    model_.setPresented(true, view.wheelView().appearance().reduceMotion
                                  ? WheelAnimation::easeOut(0.12)
                                  : WheelAnimation::spring(Spring(0.34, 0.74)));
    view.announce(tools ? tr("Tools wheel, %n tools", nullptr, count)
                        : tr("Conversion wheel, %n formats", nullptr, count));
}

void WheelPanel::hide(bool animated) {
    if (!isWindowVisible()) return;
    model_.setHighlighted(std::nullopt);
    if (!animated) {
        model_.setPresented(false);
        dropView_->hide();
        return;
    }
    const int generation = model_.presentation();
    const bool wasPresented = model_.isPresented();
    model_.setPresented(false, WheelAnimation::easeIn(kClosing));
    // Closing, the wheel is only seen: a drag's pointer goes through it to
    // the window beneath at once, which takes the drop that comes while it
    // fades. A show in between gives the petals back.
    setInputRegion(dropView_->windowHandle(), QPainterPath());
    if (wasPresented && dropView_->holdsDrag()) nudgePointer();
    // A show in between raises the generation and keeps the window.
    clock_.callAfter(kOrderOutDelay, this, [this, generation] {
        if (model_.presentation() == generation && !model_.isPresented() && dropView_) dropView_->hide();
    });
}

void WheelPanel::openForFiles(QPointF point) {
    dropView().forgetEnteredFiles();
    model_.setHighlighted(std::nullopt);
    model_.setNotice({});
    model_.setPresented(false);
    // Keeps a pending order-out of an earlier closing from taking it away.
    model_.raisePresentation();
    // The drag must enter the window where the pointer is to hand over its
    // files.
    WheelDropView& view = dropView();
    view.winId();
    setInputRegion(view.windowHandle(), std::nullopt);
    placeWindow(point);
}

}  // namespace tamarindle
