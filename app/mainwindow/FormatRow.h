#pragma once

#include <QLabel>
#include <QWidget>

#include "core/FileFormat.h"

namespace tamarindle {

// A small label on a faint capsule, as the Formats rows list targets and
// tools.
class Chip : public QLabel {
    Q_OBJECT

public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One format of the Formats section: its name and symbol, then what it
// converts to (or that only tools take it) and which tools take it, each a
// labelled row of chips that wraps. A screen reader reads it as one line.
class FormatRow : public QWidget {
    Q_OBJECT

public:
    explicit FormatRow(FileFormat format, QWidget* parent = nullptr);

    FileFormat format() const { return format_; }

private:
    FileFormat format_;
};

}  // namespace tamarindle
