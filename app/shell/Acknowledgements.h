#pragma once

#include <filesystem>

#include <QString>
#include <QWidget>

namespace tamarindle {

// The acknowledgement texts of the folder's ".txt" files (exactly that
// extension), sorted by file name byte for byte: each file's name without the
// extension, a blank line and its contents, the pieces joined by a rule of
// eight horizontal bars between blank lines. No readable folder or no such
// file gives an empty text; a file that cannot be read gives its name alone.
QString acknowledgementsText(const std::filesystem::path& folder);

// The "Acknowledgements" window: the text in a small monospaced face,
// selectable, scrolling, with 20 pixels of margin. Closing hides it.
class AcknowledgementsWindow : public QWidget {
    Q_OBJECT

public:
    explicit AcknowledgementsWindow(const QString& text, QWidget* parent = nullptr);

    static constexpr QSize contentSize{560, 520};
    static constexpr QSize minimumContentSize{420, 300};
};

}  // namespace tamarindle
