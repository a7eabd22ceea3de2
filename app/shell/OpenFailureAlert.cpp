/*
 * Words and shows the alert for a URL that could not be opened. show() takes its text from
 * textsFor(), which sorts the URL into a local path, a mail address or any other link. One string
 * is both displayed and copied, so the clipboard gets what the user sees.
 */
#include "app/shell/OpenFailureAlert.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "app/shell/Brand.h"

namespace tamarindle {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("OpenFailureAlert", text); }

}  // namespace

OpenFailureAlert::Texts OpenFailureAlert::textsFor(const QUrl& url) {
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        // isDir() is also false for a path that no longer exists, so a vanished folder gets the
        // words for a file.
        const bool folder = QFileInfo(path).isDir();
        return {folder ? tr("Couldn’t open the folder") : tr("Couldn’t open the file"),
                tr("No program on this computer is set up to open it. Copy its path to find it in your file "
                   "manager."),
                path, tr("Copy Path")};
    }
    // QUrl keeps the scheme in lower case, so "MAILTO:" matches too. path() drops the query:
    // "mailto:name?subject=Hi" leaves "name".
    if (url.scheme() == QLatin1String("mailto"))
        return {tr("Couldn’t open your email program"),
                tr("No program on this computer is set up to write email. Copy the address to write from your "
                   "email program or web mail."),
                url.path(), tr("Copy Address")};
    return {tr("Couldn’t open the web page"),
            tr("No program on this computer is set up to open web links. Copy the link to open it in your "
               "browser."),
            url.toString(), tr("Copy Link")};
}

// The returned pointer dangles once the box closes, so a caller that keeps it needs a QPointer.
QMessageBox* OpenFailureAlert::show(const QUrl& url, QWidget* parent) {
    const Texts texts = textsFor(url);
    auto* box = new QMessageBox(QMessageBox::Warning, Brand::appName(), texts.text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("openFailureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(texts.informativeText + QStringLiteral("\n\n") + texts.shown);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = box->addButton(texts.copyButton, QMessageBox::ActionRole);
    // The lambda holds its own copy of the string, since texts is gone by the time of a click.
    QObject::connect(copy, &QPushButton::clicked, box,
                     [shown = texts.shown] { QGuiApplication::clipboard()->setText(shown); });
    box->setDefaultButton(QMessageBox::Ok);
    // Escape and the window's close button answer OK, as they would alone.
    box->setEscapeButton(QMessageBox::Ok);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

}  // namespace tamarindle
