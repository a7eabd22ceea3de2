#pragma once

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"

namespace tamarindle {

// The collage at a small scale, 90 pixels high and as wide as its column:
// the background, then each image clipped to its rounded cell, drawn again
// whenever the model's files, options or previews change. Main thread only.
class CollagePreview : public QWidget {
    Q_OBJECT

public:
    explicit CollagePreview(EditorModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<EditorModel> model_;
};

}  // namespace tamarindle
