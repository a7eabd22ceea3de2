#pragma once

#include <array>

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"

class QComboBox;
class QSpinBox;

namespace tamarindle {

// The collage's layout rows, each a control at its natural size with its
// label, in 12-pixel type: style, columns (for the grid style only),
// canvas shape, canvas width and image fit. The canvas and width go through
// the model's layout record so that the height follows the shape; the rest
// are written straight into the options. Follows the model by itself. Main
// thread only.
class CollageLayoutControls : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<const char*, 4> styles = {"grid", "horizontal", "vertical", "featured"};

    explicit CollageLayoutControls(EditorModel& model, QWidget* parent = nullptr);

    QComboBox* stylePicker() const { return style_; }
    QSpinBox* columns() const { return columns_; }
    QComboBox* canvasPicker() const { return canvas_; }
    QComboBox* widthPicker() const { return width_; }
    QComboBox* fitPicker() const { return fit_; }

private:
    void sync();

    QPointer<EditorModel> model_;
    QComboBox* style_;
    QWidget* columnsRow_;
    QSpinBox* columns_;
    QComboBox* canvas_;
    QComboBox* width_;
    QComboBox* fit_;
};

}  // namespace tamarindle
