#pragma once

#include <optional>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QString>

#include "app/gesture/WheelAnimation.h"
#include "app/jobs/WheelAction.h"

namespace tamarindle {

// The observable state of the petal wheel, written by its panel and read by
// its view. A property announces itself only when its value really changes
// (the icon compared by identity), except the presentation count, raised at
// every show. The highlight and the presented flag carry the animation their
// last change is to be shown with. Main thread only.
class WheelModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The petals: petal 0 is centred straight up, the others follow
    // clockwise.
    const std::vector<WheelAction>& actions() const { return actions_; }
    // The petal under the dragged files.
    std::optional<int> highlighted() const { return highlighted_; }
    const WheelAnimation& highlightAnimation() const { return highlightAnimation_; }
    // The tools wheel rather than the conversion wheel.
    bool isTools() const { return tools_; }
    // The desktop's icon for the dragged files.
    const QIcon& fileIcon() const { return fileIcon_; }
    int fileCount() const { return fileCount_; }
    bool isPresented() const { return presented_; }
    const WheelAnimation& presentedAnimation() const { return presentedAnimation_; }
    // Raised by one at every show.
    int presentation() const { return presentation_; }
    // Shown on the wheel's face instead of lit petals: why no drop can be
    // taken ("Files only offers to move files. …"); empty
    // when there is nothing to say.
    const QString& notice() const { return notice_; }

    void setActions(std::vector<WheelAction> actions);
    void setHighlighted(std::optional<int> index, const WheelAnimation& animation = WheelAnimation::none());
    void setTools(bool tools);
    void setFileIcon(const QIcon& icon);
    void setFileCount(int count);
    void setPresented(bool presented, const WheelAnimation& animation = WheelAnimation::none());
    void raisePresentation();
    void setNotice(const QString& notice);

signals:
    void actionsChanged();
    void highlightedChanged();
    void toolsChanged();
    void fileIconChanged();
    void fileCountChanged();
    void presentedChanged();
    void presentationChanged();
    void noticeChanged();

private:
    std::vector<WheelAction> actions_;
    std::optional<int> highlighted_;
    WheelAnimation highlightAnimation_ = WheelAnimation::none();
    bool tools_ = false;
    QIcon fileIcon_;
    int fileCount_ = 0;
    bool presented_ = false;
    WheelAnimation presentedAnimation_ = WheelAnimation::none();
    int presentation_ = 0;
    QString notice_;
};

}  // namespace tamarindle
