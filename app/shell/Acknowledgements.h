#pragma once

#include <filesystem>
#include <vector>

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QTextBrowser;

namespace tamarindle {

// One part of the program from its acknowledgement file: the part's name
// (the file's name without ".txt"), the licence and the copyright lines the
// file gives for the part as a whole, and the file's whole text.
struct Acknowledgement {
    QString name;
    // Empty when the file names no licence.
    QString licence;
    QStringList copyright;
    QString text;

    bool operator==(const Acknowledgement&) const = default;
};

// What a Debian copyright file says of the part as a whole. A
// machine-readable file gives the licence and copyright of its paragraph for
// every file ("Files: *"), or else of its header; a free-form file gives its
// lines that start with "Copyright" or "©", and no licence.
Acknowledgement summariseCopyright(const QString& name, const QString& text);

// The folder's ".txt" files (exactly that extension), sorted by file name
// byte for byte, each summarised. No readable folder or no such file gives
// none; a file that cannot be read gives its name alone.
std::vector<Acknowledgement> acknowledgements(const std::filesystem::path& folder);

// The "Acknowledgements" window: the parts listed by name beside the chosen
// part's licence, copyright lines and whole text (as the file lays it out, in
// a fixed-width face), selectable and scrolling. Closing hides it.
class AcknowledgementsWindow : public QWidget {
    Q_OBJECT

public:
    explicit AcknowledgementsWindow(std::vector<Acknowledgement> parts, QWidget* parent = nullptr);

    QListWidget& list() const { return *list_; }
    QTextBrowser& details() const { return *details_; }

    static constexpr QSize contentSize{760, 540};
    static constexpr QSize minimumContentSize{520, 320};

private:
    void showPart(int row);

    std::vector<Acknowledgement> parts_;
    QListWidget* list_;
    QTextBrowser* details_;
};

}  // namespace tamarindle
