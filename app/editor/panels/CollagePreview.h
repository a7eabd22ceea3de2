#pragma once

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"

namespace tamarindle {

// The collage at a small scale, as wide as its column and 90 pixels high at
// least (the height the window gives it beyond that, in a larger window):
// the background, then each image clipped to its rounded cell, drawn again
// whenever the model's files, options or previews change. Main thread only.
class CollagePreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int standardHeight = 90;

    explicit CollagePreview(EditorModel& model, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, standardHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<EditorModel> model_;
};

}  // namespace tamarindle
