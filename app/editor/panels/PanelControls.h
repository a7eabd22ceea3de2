#pragma once

#include <optional>
#include <string_view>

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace tamarindle {

struct MediaDetails;

// One frame of the media in seconds: 1/frame rate, 1/30 without details.
double frameStepSeconds(const std::optional<MediaDetails>& media);

// A button showing a symbol and, when given, a title; an icon-only button is
// named by `accessibleName` for screen readers.
QPushButton* symbolButton(std::string_view symbol, const QString& accessibleName, const QString& title = {},
                          QWidget* parent = nullptr);
void setSymbol(QPushButton* button, std::string_view symbol);

// A busy indicator with its title below, in place of a preview that has not
// loaded.
QWidget* loadingIndicator(const QString& title, QWidget* parent = nullptr);

// Times in the system's fixed-pitch font, `pixelSize` high, in the secondary
// text colour.
QLabel* timeLabel(int pixelSize, QWidget* parent = nullptr);

}  // namespace tamarindle
