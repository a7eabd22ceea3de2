#pragma once

#include <QTextEdit>

namespace tamarindle {

// Read-only plain text that wraps anywhere, even inside a long link (a
// QLabel never breaks one), and is as tall as its text at the width it is
// given: selectable, never turned into links or markup.
class WrappingTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit WrappingTextView(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
};

}  // namespace tamarindle
