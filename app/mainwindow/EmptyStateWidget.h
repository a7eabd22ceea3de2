#pragma once

#include <string_view>

#include <QWidget>

class QLabel;

namespace tamarindle {

// The standard "nothing here" view: a large faded symbol, a title and a
// wrapped description (none when empty), centred. The texts are plain text, never markup, so a
// file name or search text in them shows as typed.
class EmptyStateWidget : public QWidget {
    Q_OBJECT

public:
    EmptyStateWidget(std::string_view symbol, const QString& title, const QString& description,
                     QWidget* parent = nullptr);

    QString title() const;
    QString description() const;

private:
    QLabel* title_;
    QLabel* description_;
};

}  // namespace tamarindle
