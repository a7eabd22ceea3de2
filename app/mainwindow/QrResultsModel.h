#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "app/jobs/Job.h"
#include "app/mainwindow/CopyState.h"
#include "core/Uuid.h"

namespace tamarindle {

// What a read-QR-codes job's results window shows: while the job runs a
// scanning line, then one card per decoded text, then one line per file
// that failed; "No QR Codes Found" only for a finished job with neither.
// Every text is the job's own and shown as plain text.
struct QrResultsModel {
    struct Card {
        Uuid id;
        // "<file>" or "<file> · Page <n>".
        QString title;
        // The file name alone.
        QString source;
        QString copyLabel;
        QString copyAccessibleName;
        QString text;
        friend bool operator==(const Card&, const Card&) = default;
    };

    static QrResultsModel from(const Job& job, const CopyState& copy);
    // "QR Code Results — <subtitle>": X11 title bars have no subtitle line.
    static QString windowTitle(const Job& job);
    // Every result's text in order, a blank line between two.
    static QString allText(const Job& job);

    bool scanning = false;
    std::vector<Card> cards;
    bool noneFound = false;
    // "<source>: <message>" per failed file.
    QStringList failures;
    QString copyAllLabel;
    bool copyAllEnabled = false;
};

}  // namespace tamarindle
