#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tamarindle {

// The column of rows under a still-frame panel's controls (one per chosen
// frame or split), 12 points below them and 8 apart, hidden while empty.
// Main thread only.
class RowsBox : public QWidget {
    Q_OBJECT

public:
    explicit RowsBox(QWidget* parent = nullptr);

    // Removes every row. A clicked row may still be running its handler: it
    // is hidden now and deleted later.
    void clear();
    void add(QWidget* row, Qt::Alignment alignment = {});

private:
    QVBoxLayout* layout_;
};

}  // namespace tamarindle
