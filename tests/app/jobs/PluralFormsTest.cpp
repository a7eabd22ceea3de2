/*
 * Guards the English plural forms from two sides. One test lets lupdate list the counted texts in
 * the application sources and asks the translation for a singular of each, so a newly added text
 * without one is noticed. The other sends fixed samples through the installed translation, as the
 * program would. Without a matching entry Qt falls back to the source text and only fills in the
 * number, which would show "1 files saved".
 */
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "app/jobs/PluralForms.h"
#include "tests/BuildPaths.h"
#include "tests/support/Patience.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

// A translation is looked up by context and source together; the same source, such as "%n files",
// may occur in several contexts.
struct CountedText {
    QString context;
    QString source;
};

// Every text of the application layer that tr() gets with a count, as
// lupdate finds it in the sources.
std::vector<CountedText> countedTextsOfTheSources(const test::TempDir& dir) {
    const QString listing = QString::fromStdString((dir / "counted.ts").native());
    QProcess lupdate;
    // The relative paths "app" and "." in the arguments are resolved from here.
    lupdate.setWorkingDirectory(QStringLiteral(TAMARINDLE_SOURCE_DIR));
    lupdate.start(QStringLiteral(TAMARINDLE_LUPDATE), {"-silent", "-pluralonly", "-locations", "none", "-I", ".",
                                                       "app", "-ts", listing});
    // Reading every source file can wait long on a disk busy with other tests.
    if (!lupdate.waitForFinished(static_cast<int>(test::kPatience.count())) || lupdate.exitCode() != 0) return {};
    QFile file(listing);
    // As with a failed lupdate, the result is an empty list, which the caller's minimum count
    // turns into a test failure instead of a loop over nothing.
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<CountedText> texts;
    QXmlStreamReader xml(&file);
    QString context;
    // In a TS file a context's name comes before its messages, so the last name read belongs to
    // each source that follows. The loop also ends on malformed XML, because atEnd() is then true.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"name") context = xml.readElementText();
        else if (xml.name() == u"source") texts.push_back({context, xml.readElementText()});
    }
    return texts;
}

TEST(PluralForms, EveryCountedTextHasItsEnglishSingular) {
    QTranslator english;
    // This translator is asked directly rather than installed, because its own lookup returns an
    // empty string for a missing text, with no fallback to hide the gap.
    ASSERT_TRUE(english.load(pluralFormsResource()));
    const test::TempDir dir;
    const std::vector<CountedText> texts = countedTextsOfTheSources(dir);
    ASSERT_GE(texts.size(), 10u) << "lupdate found too few counted texts";
    for (const CountedText& text : texts) {
        // Named byte arrays keep the text alive for the lookup and for the failure message.
        const QByteArray context = text.context.toUtf8(), source = text.source.toUtf8();
        // The count of 1 selects the singular form.
        EXPECT_FALSE(english.translate(context, source, nullptr, 1).isEmpty())
            << "no English forms of \"" << source.constData() << "\" (" << context.constData()
            << "): see app/jobs/PluralForms.h";
    }
}

TEST(PluralForms, OneIsSingularAndOtherCountsArePlural) {
    // The test program installs the translation as the program does.
    struct Row {
        const char* context;
        const char* source;
        int count;
        const char* shown;
    };
    // Contexts and sources must match the entries exactly. Zero takes the plural, as in "0
    // problems", and the first text shows that more than the noun can change: "them" becomes "it".
    const Row rows[] = {
        {"tamarindle::AppDelegate",
         "%n jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept.", 1,
         "1 job is still running or waiting. Quitting cancels it; finished files and your originals are kept."},
        {"tamarindle::AppDelegate",
         "%n jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept.", 3,
         "3 jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept."},
        {"tamarindle::SnapshotsPanel", "Save %n Frames", 1, "Save 1 Frame"},
        {"tamarindle::SnapshotsPanel", "Save %n Frames", 2, "Save 2 Frames"},
        {"tamarindle::Job", "%n files saved", 1, "1 file saved"},
        {"tamarindle::Job", "%n QR codes found", 1, "1 QR code found"},
        {"JobActivityRow", "%n problems", 1, "1 problem"},
        {"JobActivityRow", "%n problems", 0, "0 problems"},
        {"tamarindle::StatusItemController", "%n jobs running", 1, "1 job running"},
        {"tamarindle::SplitVideoPanel", "Create %n Clips", 1, "Create 1 Clip"},
        {"tamarindle::AudioChannelsPanel", "This recording has %n channels.", 1, "This recording has 1 channel."},
        {"EditorWindow", "%n files", 1, "1 file"},
        {"ActionPicker", "%n files", 2, "2 files"},
    };
    // translate() picks the form by the count and also puts the number in place of %n.
    for (const Row& row : rows)
        EXPECT_EQ(QCoreApplication::translate(row.context, row.source, nullptr, row.count), QString::fromUtf8(row.shown))
            << row.source << " × " << row.count;
}

}  // namespace
}  // namespace tamarindle
