/*
 * Maps a canvas size to one of three shapes, and a shape to its title and its fixed size, which
 * writeCanvasShape() puts into a copy of the model's options and hands back whole.
 */
#include "app/editor/panels/CanvasShape.h"

#include <QCoreApplication>

#include "app/editor/EditorModel.h"

namespace tamarindle {

CanvasShape canvasShape(std::int64_t width, std::int64_t height) {
    if (height < width) return CanvasShape::landscape;
    return height == width ? CanvasShape::square : CanvasShape::portrait;
}

QString canvasShapeTitle(CanvasShape shape) {
    switch (shape) {
    case CanvasShape::landscape: return QCoreApplication::translate("CanvasShape", "Landscape \u00b7 16:9");
    case CanvasShape::portrait: return QCoreApplication::translate("CanvasShape", "Portrait \u00b7 9:16");
    case CanvasShape::square: break;
    }
    return QCoreApplication::translate("CanvasShape", "Square");
}

CanvasSize canvasWrites(CanvasShape shape) {
    // Square fails both tests and takes 1920 twice; canvasShape() of any of the three results
    // gives the same shape back.
    return {shape == CanvasShape::portrait ? 1080 : 1920, shape == CanvasShape::landscape ? 1080 : 1920};
}

void writeCanvasShape(EditorModel& model, CanvasShape shape) {
    const CanvasSize size = canvasWrites(shape);
    ToolOptions options = model.options();
    options.canvasWidth = size.width;
    options.canvasHeight = size.height;
    model.setOptions(std::move(options));
}

}  // namespace tamarindle
