/*
 * Stores the wheel's state and signals changes to it. The setters write their fields before
 * emitting, so a directly connected slot already reads the new value, and the early return for an
 * equal value keeps repeated calls during a drag from signalling again.
 */
#include "app/gesture/WheelModel.h"

namespace tamarindle {

void WheelModel::setActions(std::vector<WheelAction> actions) {
    if (actions == actions_) return;
    actions_ = std::move(actions);
    emit actionsChanged();
}

void WheelModel::setHighlighted(std::optional<int> index, const WheelAnimation& animation) {
    // An unchanged index also leaves the stored animation as it was.
    if (index == highlighted_) return;
    highlighted_ = index;
    highlightAnimation_ = animation;
    emit highlightedChanged();
}

void WheelModel::setTools(bool tools) {
    if (tools == tools_) return;
    tools_ = tools;
    emit toolsChanged();
}

void WheelModel::setFileIcon(const QIcon& icon) {
    // Copies of one icon share a cache key, while icons built separately differ even with equal
    // pixels.
    if (icon.cacheKey() == fileIcon_.cacheKey()) return;
    fileIcon_ = icon;
    emit fileIconChanged();
}

void WheelModel::setFileCount(int count) {
    if (count == fileCount_) return;
    fileCount_ = count;
    emit fileCountChanged();
}

void WheelModel::setPresented(bool presented, const WheelAnimation& animation) {
    if (presented == presented_) return;
    presented_ = presented;
    presentedAnimation_ = animation;
    emit presentedChanged();
}

void WheelModel::raisePresentation() {
    // WheelPanel's delayed hide compares this count with the one it captured, so raising it from 3
    // to 4 cancels a hide pending for 3.
    ++presentation_;
    emit presentationChanged();
}

void WheelModel::setNotice(const QString& notice) {
    if (notice == notice_) return;
    notice_ = notice;
    emit noticeChanged();
}

}  // namespace tamarindle
