/*
 * Turns the program's arguments into an exit status and builds the texts that need no running
 * program. runVerb passes the arguments to parseVerb and branches on the result: a problem goes to
 * usageError, help and version are printed here, and a remaining verb goes to carryOutVerb. The
 * help text is put together afresh at each call from a translated template, the display name and
 * the shortcut vocabulary's lists.
 */
#include "app/shell/VerbHelp.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>

#include "app/shell/CommandLineVerbs.h"
#include "app/shell/ShortcutVocabulary.h"
#include "platform/desktop/BundleInfo.h"

namespace tamarindle {

namespace {

// The translation context is fixed here, so entries for these texts must be filed under
// "CommandLineVerbs" to be found; with no translation the English source comes back.
QString tr(const char* text) { return QCoreApplication::translate("CommandLineVerbs", text); }

}  // namespace

QString verbUsage() {
    QString text = tr("Usage: tamarindle [FILE…]\n"
                      "       tamarindle convert --to FORMAT [-0] FILE…\n"
                      "       tamarindle tool TOOL [-0] FILE…\n"
                      "       tamarindle read-qr [-0] FILE…\n"
                      "       tamarindle show\n"
                      "       tamarindle --version\n"
                      "\n"
                      "Without a verb, %1 starts (or comes forward) and offers what it can do with the files.\n"
                      "The verbs ask it to convert the files, run a tool on them or read their QR codes, wait for\n"
                      "the job and print the results, one per line (-0: each ended by a NUL byte). \"show\" opens\n"
                      "its window at Home. A FILE of - is read from standard input and named by --name NAME.\n"
                      "Each file that fails is named on standard error, and the results of the others are printed.\n"
                      "Exit status: 0 done, 1 failed (any file), 2 wrong usage, 130 interrupted (the job is cancelled).\n")
                       .arg(BundleInfo::main().displayName());
    text += QLatin1Char('\n') + tr("Formats for convert --to:") + QLatin1Char('\n');
    // The width -8 pads on the right, so a three-letter raw value gets five spaces and the titles
    // line up; longer values are not cut.
    for (const FileFormat format : shortcutVocabulary::formats())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromUtf8(format.rawValue().data(), static_cast<qsizetype>(format.rawValue().size())), -8)
                    .arg(shortcutVocabulary::formatTitle(format));
    text += QLatin1Char('\n') + tr("Tools for tool:") + QLatin1Char('\n');
    // Title and subtitle go into one arg call, so a "%3" inside a title would not be taken for the
    // subtitle's place.
    for (const ToolKind tool : shortcutVocabulary::tools())
        text += QStringLiteral("  %1 %2: %3\n")
                    .arg(QString::fromUtf8(tool.rawValue().data(), static_cast<qsizetype>(tool.rawValue().size())), -16)
                    .arg(shortcutVocabulary::toolTitle(tool), shortcutVocabulary::toolSubtitle(tool));
    return text;
}

QString versionLine() {
    return QStringLiteral("tamarindle %1\n")
        .arg(BundleInfo::main().text(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("\u2013")));
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "tamarindle: %s\n", QString::fromStdString(problem).toLocal8Bit().constData());
    // The help text is passed as data through "%s", so a percent sign in it is never read as a
    // format.
    std::fprintf(stderr, "%s", verbUsage().toLocal8Bit().constData());
    return kVerbUsage;
}

int runVerb(int argc, char** argv) {
    // With argc 0 the range starts at argv itself and is empty, which parseVerb reports as a
    // missing verb.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const auto parsed = parseVerb(arguments);
    if (const auto* problem = std::get_if<std::string>(&parsed)) return usageError(*problem);
    const auto& request = std::get<VerbRequest>(parsed);
    if (request.verb == VerbRequest::Verb::help) {
        std::fputs(verbUsage().toLocal8Bit().constData(), stdout);
        return kVerbSucceeded;
    }
    if (request.verb == VerbRequest::Verb::version) {
        std::fputs(versionLine().toLocal8Bit().constData(), stdout);
        // Output is buffered, so a failed write, such as to a full disk, may show only at the
        // flush; the status then becomes 1.
        return std::fflush(stdout) == 0 ? kVerbSucceeded : kVerbFailed;
    }
    return carryOutVerb(request);
}

}  // namespace tamarindle
