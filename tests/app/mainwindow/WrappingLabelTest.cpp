// The wrapped label's remembered heights against Qt's own wrapped label, as
// its text, font and margins change under it.

#include "app/mainwindow/WrappingLabel.h"

#include <QFont>
#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Heights for widths a scroll area asks for, one pixel apart, then fewer.
constexpr int widths[] = {40, 90, 120, 119, 118, 117, 300, 600, 119, 40};

void expectMeasuresLike(const WrappingLabel& label, const QLabel& plain) {
    for (const int width : widths) EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << width;
}

TEST(WrappingLabel, MeasuresWhatQtsWrappedLabelMeasuresAsItChanges) {
    WrappingLabel label;
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    const auto both = [&](const auto& change) {
        change(label);
        change(plain);
        expectMeasuresLike(label, plain);
    };
    both([](QLabel& l) { l.setText(QStringLiteral("Saved tiny.jpg")); });
    both([](QLabel& l) { l.setText(QStringLiteral("This image is damaged or isn’t in a format the program can read.")); });
    both([](QLabel& l) {
        QFont larger = l.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        l.setFont(larger);
    });
    both([](QLabel& l) { l.setContentsMargins(12, 0, 30, 4); });
    both([](QLabel& l) { l.setText({}); });
    both([](QLabel& l) { l.setText(QStringLiteral("3 saved, 1 failed")); });
}

}  // namespace
}  // namespace tamarindle
