#pragma once

#include <array>

#include <QLabel>

namespace tamarindle {

// Plain text wrapped at word boundaries, which remembers its height for the
// last widths it was asked about. Qt's label lays its text out again each
// time a layout asks its height for a width, and a list's layouts ask many
// times for every change of any row (a scroll area tries a width a pixel
// narrower at a time until its scroll bar fits); this one lays its text out
// once per text, font and width.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };
    // The text the heights are for; another text forgets them.
    mutable QString measuredText_;
    mutable std::array<Measured, 32> measured_{};
    mutable std::size_t next_ = 0;
};

}  // namespace tamarindle
