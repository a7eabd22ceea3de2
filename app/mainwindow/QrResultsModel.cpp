/*
 * Turns a job's decoded codes and failures into the strings and flags a results window shows. Each
 * call reads the job and the copy state afresh and keeps nothing, so a caller following a running
 * job has to call again to see what has changed.
 */
#include "app/mainwindow/QrResultsModel.h"

#include <QCoreApplication>

namespace tamarindle {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("QRResultsView", text); }

}  // namespace

QrResultsModel QrResultsModel::from(const Job& job, const CopyState& copy) {
    QrResultsModel model;
    model.scanning = job.isActive();
    for (const QRResult& result : job.qr()) {
        const QString source = QString::fromStdString(result.source);
        Card card{result.id, source, source, {}, tr("Copy QR code text from %1").arg(source),
                  QString::fromStdString(result.text)};
        // A result on page 3 of a.pdf is titled “a.pdf · Page 3” and its button is named “Copy QR
        // code text from a.pdf page 3”; source stays “a.pdf”.
        if (result.page) {
            card.title += QStringLiteral(" · ") + tr("Page %1").arg(*result.page);
            card.copyAccessibleName += QLatin1Char(' ') + tr("page %1").arg(*result.page);
        }
        card.copyLabel = copy.copiedId() == result.id ? tr("Copied") : tr("Copy");
        model.cards.push_back(std::move(card));
    }
    // Both values go into one arg call: with two chained calls, a “%2” inside a file name would be
    // replaced by the message.
    for (const Job::Failure& failure : job.failures()) model.failures << tr("%1: %2").arg(failure.source, failure.message);
    model.noneFound = !model.scanning && model.cards.empty() && model.failures.isEmpty();
    model.copyAllLabel = copy.copiedAll() ? tr("Copied") : tr("Copy All");
    model.copyAllEnabled = !model.cards.empty();
    return model;
}

QString QrResultsModel::windowTitle(const Job& job) {
    return tr("QR Code Results") + QStringLiteral(" — ") + job.subtitle();
}

QString QrResultsModel::allText(const Job& job) {
    QStringList texts;
    for (const QRResult& result : job.qr()) texts << QString::fromStdString(result.text);
    return texts.join(QStringLiteral("\n\n"));
}

}  // namespace tamarindle
