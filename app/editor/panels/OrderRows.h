#pragma once

#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/editor/EditorModel.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tamarindle {

// The ordered file list of the tools that put files in order (collage,
// join): one row per file, keyed by its position, with the position, a
// thumbnail (black until it arrives), the name elided in the middle and two
// chevrons that move the file one place earlier or later. Moving is the
// model's; the rows follow its files. Main thread only.
class OrderRows : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 42;
    static constexpr int rowSpacing = 6;

    explicit OrderRows(EditorModel& model, QWidget* parent = nullptr);

    struct Row {
        QWidget* row = nullptr;
        QLabel* number = nullptr;
        QLabel* thumbnail = nullptr;
        QLabel* name = nullptr;
        QToolButton* earlier = nullptr;
        QToolButton* later = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }

    void sync();

private:
    Row makeRow(int index);

    QPointer<EditorModel> model_;
    QVBoxLayout* layout_;
    std::vector<Row> rows_;
};

}  // namespace tamarindle
