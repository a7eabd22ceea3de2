#pragma once

#include <array>
#include <cstdint>

#include <QString>

namespace tamarindle {

class EditorModel;

// The orientation of a video made from a picture and a sound: a canvas
// wider than high is landscape, an equal one square, any other portrait.
enum class CanvasShape { landscape, portrait, square };

inline constexpr std::array<CanvasShape, 3> canvasShapes = {CanvasShape::landscape, CanvasShape::portrait,
                                                            CanvasShape::square};

CanvasShape canvasShape(std::int64_t width, std::int64_t height);
// "Landscape · 16:9", "Portrait · 9:16", "Square".
QString canvasShapeTitle(CanvasShape shape);

// The canvas a shape stands for: 1920 × 1080, 1080 × 1920 or 1920 × 1920.
struct CanvasSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
CanvasSize canvasWrites(CanvasShape shape);

// Chooses a shape: the width and the height in one write of the options, so
// one undo step.
void writeCanvasShape(EditorModel& model, CanvasShape shape);

}  // namespace tamarindle
