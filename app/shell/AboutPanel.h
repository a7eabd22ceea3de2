#pragma once

#include <QDialog>
#include <QString>

namespace tamarindle {

// The line of credits under the About panel's link: the media engine's
// parts with the licences their Debian packages state, and where to read
// them.
QString aboutCreditsLine();

// The About panel: the petal mark, the name and version, then the credits
// (the tagline, a link to the web site, the credits line), small, centred
// and in the secondary text colour. Not modal; closing hides it.
class AboutPanel : public QDialog {
    Q_OBJECT

public:
    explicit AboutPanel(QWidget* parent = nullptr);

    // The credits as the panel shows them (rich text).
    static QString creditsHtml(const QColor& textColor);
};

}  // namespace tamarindle
