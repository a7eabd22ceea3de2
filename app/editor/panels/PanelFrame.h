#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamarindle {

class EditorModel;

// The frame of every tool panel: a content column, a divider and a 49-pixel
// bar holding the primary button at its right; 400 pixels wide at least,
// 480 ideally. The frame asks for the column's whole height; in a window
// smaller than that the column scrolls above the bar, so its rows are never
// squeezed into each other. A panel gives the height a window has beyond
// that to its preview, added to the column with a stretch (or, without a
// preview, leaves it below its rows). The editor window is a plain widget,
// so the frame routes the keys itself: Escape leaves a field being typed in,
// and otherwise cancels; Return presses the primary button while it is
// enabled, once the focused control has had the key (a line edit or a spin
// box commits its text and lets the key through), so the button sees the
// value just typed. Main thread only.
class PanelFrame : public QWidget {
    Q_OBJECT

public:
    explicit PanelFrame(const QString& primaryTitle, QWidget* parent = nullptr);

    // The content column: panels add their rows here, then the error line
    // goes last.
    QVBoxLayout* content() const { return content_; }
    QPushButton* primaryButton() const { return primary_; }
    QLabel* errorLine() const { return errorLine_; }
    // Called on Escape; nothing happens while it is unset or empty.
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    // Called when Return finds the primary button disabled, for the panel to
    // say what is missing.
    void setOnBlockedReturn(std::function<void()> onBlockedReturn) { onBlockedReturn_ = std::move(onBlockedReturn); }
    // The primary button applies the model, and Escape calls the model's
    // cancel callback when the window has set one.
    void applyAndCancelThrough(EditorModel& model);
    // Shows the error at the end of the content column, red and selectable;
    // none hides it.
    void setError(const std::optional<QString>& error);
    // Puts the error line after everything the panel has added.
    void finishContent();
    // The scroll area of the content column.
    QScrollArea* contentScroll() const;
    // The height the window gives the panel beyond what it asks for, which
    // the panel's preview (or the space below its rows) takes. The column
    // keeps it in a window too short for it, and scrolls.
    void setExtraHeight(int extra);

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ContentScroll;

    ContentScroll* scroll_;
    QVBoxLayout* content_;
    QPushButton* primary_;
    QLabel* errorLine_;
    std::function<void()> onCancel_;
    std::function<void()> onBlockedReturn_;
};

}  // namespace tamarindle
