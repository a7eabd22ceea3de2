/*
 * Builds the About panel from the brand's name, version, tagline and site. The constructor stacks
 * the mark and labels and puts the credits below as one rich-text label. Their markup comes from
 * creditsHtml(), which takes in aboutCreditsLine() and needs only a text colour, so it can be used
 * without a panel.
 */
#include "app/shell/AboutPanel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/Brand.h"
#include "app/shell/PetalMark.h"

namespace tamarindle {

QString aboutCreditsLine() {
    // Debian builds FFmpeg with x264 and x265 under the GPL, so the engine
    // as shipped is GPL 2 or later, not the LGPL of FFmpeg's own sources.
    return AboutPanel::tr(
        "Media engine: FFmpeg with x264 and x265 (GPL 2 or later), LAME (LGPL 2 or later), WebP (BSD). "
        "See Help \u25B8 Acknowledgements.");
}

// Each text is escaped before it enters the markup, and one arg() call fills all the places, so a
// percent sign in a text is not taken for a placeholder. The colour carries its alpha: black at
// 0.6 is written "#99000000".
QString AboutPanel::creditsHtml(const QColor& textColor) {
    const QUrl& site = Brand::website();
    return QStringLiteral("<div align=\"center\" style=\"color: %1; font-size: small;\">%2<br><br>"
                          "<a href=\"%3\">%4</a><br><br>%5</div>")
        .arg(textColor.name(QColor::HexArgb), Brand::tagline().toHtmlEscaped(),
             site.toString(QUrl::FullyEncoded).toHtmlEscaped(), site.host().toHtmlEscaped(),
             aboutCreditsLine().toHtmlEscaped());
}

AboutPanel::AboutPanel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About %1").arg(Brand::appName()));
    // Closing must not delete the panel, so that it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* mark = new PetalMark(64);
    auto* name = new QLabel(Brand::appName());
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    name->setFont(nameFont);
    auto* version = new QLabel(tr("Version %1").arg(Brand::versionString()));

    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    auto* credits = new QLabel(creditsHtml(secondary));
    credits->setObjectName(QStringLiteral("credits"));
    credits->setTextFormat(Qt::RichText);
    credits->setWordWrap(true);
    credits->setOpenExternalLinks(true);
    // Lets links be followed by mouse or keyboard and the text be selected.
    credits->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Wrapped text has no natural width of its own; this keeps the lines from becoming very short.
    credits->setMinimumWidth(320);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(8);
    for (QWidget* widget : {static_cast<QWidget*>(mark), static_cast<QWidget*>(name), static_cast<QWidget*>(version)})
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(credits);
    layout->addWidget(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QLabel* label : {name, version}) label->setAlignment(Qt::AlignHCenter);
}

}  // namespace tamarindle
