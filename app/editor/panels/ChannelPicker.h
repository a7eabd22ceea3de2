#pragma once

#include <cstdint>

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"

class QAbstractButton;
class QButtonGroup;

namespace tamarindle {

// "Mono" and "Stereo" side by side, 108 pixels together, bound to the
// options' channel count. Only a click writes, so showing the model's value
// (after an undo, say) writes nothing; a count other than 1 or 2 selects
// neither. Main thread only.
class ChannelPicker : public QWidget {
    Q_OBJECT

public:
    explicit ChannelPicker(EditorModel& model, const QString& accessibleName, QWidget* parent = nullptr);

    QAbstractButton* mono() const;
    QAbstractButton* stereo() const;
    void sync();

private:
    QPointer<EditorModel> model_;
    QButtonGroup* group_;
};

}  // namespace tamarindle
