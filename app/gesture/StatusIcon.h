#pragma once

#include <filesystem>
#include <optional>

#include <QColor>
#include <QIcon>
#include <QImage>

namespace tamarindle {

// The tray icon's picture on an 18-unit square, in one colour: the base
// picture slightly inset while idle; while jobs are active, the base picture
// shrunk inside a faint track and an arc from the top, clockwise, for the
// mean progress (at least 4 % of the circle, at most all of it).
namespace StatusIcon {

// The colour the tray's icon is drawn in: the logo's violet. Trays neither
// recolour an application's icon nor tell what they draw it on, and the
// application's own text colour vanishes on a panel of the other kind (black
// on a dark bar); this colour keeps a contrast above 3:1 on a dark panel
// (#202020) and on a light one (#f0f0f0) alike.
QColor trayColour();

// The sizes, in pixels, the icon carries for trays of different heights.
inline constexpr int sizes[] = {16, 22, 24, 32, 48};

// Where the program keeps its base picture: MenuBarIcon.svg in the
// application folder's resources.
std::filesystem::path basePictureFile();
// The shape of the SVG picture, else of the program's icon, in black on
// transparent.
QImage loadBasePicture(const std::filesystem::path& svg);

// The share of the circle that the arc covers for the progress.
double arcFraction(double progress);

// One square of `side` device-independent pixels at the device pixel ratio.
QImage image(const QImage& base, std::optional<double> progress, const QColor& colour, int side,
             qreal devicePixelRatio = 1);
// The picture for every size of `sizes` and any other, each drawn when
// first asked for.
QIcon icon(const QImage& base, std::optional<double> progress, const QColor& colour);

}  // namespace StatusIcon

}  // namespace tamarindle
