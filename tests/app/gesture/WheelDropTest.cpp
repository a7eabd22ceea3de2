/*
 * Tests what becomes of files let go over the wheel. A table drives WheelDrop::decide with the
 * permission, the URLs, the petal, the actions and the drag's selection, then compares the outcome
 * and the action returned. Refusals come in two kinds: no petal, no selection or no applicable
 * action gives refused, while a withdrawn permission or files that differ from the selection give
 * refusedAndClosed. Two shorter tests cover an unknown format, then stillApplies and prepare on
 * their own.
 */
#include "app/gesture/WheelDrop.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using Outcome = WheelDrop::Outcome;

TEST(WheelDrop, TakesOnlyTheSameUnchangedFilesOnAPetalWhoseActionStillApplies) {
    test::TempDir folder;
    const FileUrl a(folder.write("a.png", "first"));
    const FileUrl b(folder.write("b.png", "second"));
    const FileUrl other(folder.write("c.png", "third"));
    const std::vector<FileUrl> both{a, b};
    const auto conversions = WheelAction::conversionActions({FileFormat::png, FileFormat::png});
    // Petal 1 is the default in the table, so the list needs an index 1.
    ASSERT_GE(conversions.size(), 2u);

    // Designated initialisers must follow the order of the fields, so a new field has to stand
    // where the rows below can name it in turn.
    struct Case {
        const char* name;
        bool allowed = true;
        std::vector<FileUrl> urls;
        std::optional<int> petal = 1;
        std::vector<WheelAction> actions;
        bool withSelection = true;
        // Runs after the selection is made and before the decision.
        std::function<void()> meanwhile = [] {};
        Outcome outcome;
    };
    const Case cases[] = {
        {.name = "taken", .urls = both, .actions = conversions, .outcome = Outcome::taken},
        {.name = "taken in another order", .urls = {b, a}, .actions = conversions, .outcome = Outcome::taken},
        {.name = "no longer allowed", .allowed = false, .urls = both, .actions = conversions,
         .outcome = Outcome::refusedAndClosed},
        {.name = "between petals", .urls = both, .petal = std::nullopt, .actions = conversions,
         .outcome = Outcome::refused},
        {.name = "a petal the actions no longer have", .urls = both, .petal = 99, .actions = conversions,
         .outcome = Outcome::refused},
        {.name = "no selection", .urls = both, .actions = conversions, .withSelection = false,
         .outcome = Outcome::refused},
        {.name = "other files", .urls = {a, other}, .actions = conversions, .outcome = Outcome::refusedAndClosed},
        {.name = "one file fewer", .urls = {a}, .actions = conversions, .outcome = Outcome::refusedAndClosed},
        {.name = "a file edited", .urls = both, .actions = conversions,
         .meanwhile = [&] { std::ofstream(a.path(), std::ios::app) << " and more"; },
         .outcome = Outcome::refusedAndClosed},
        {.name = "a file replaced", .urls = both, .actions = conversions,
         .meanwhile =
             [&] {
                 // The new file has the same path and the same bytes, so a check by name and
                 // content alone would let this row through.
                 fs::remove(a.path());
                 std::ofstream(a.path()) << "first";
             },
         .outcome = Outcome::refusedAndClosed},
        {.name = "a file moved away", .urls = both, .actions = conversions,
         .meanwhile = [&] { fs::rename(a.path(), folder / "moved.png"); }, .outcome = Outcome::refusedAndClosed},
        {.name = "a tool that does not apply", .urls = both, .petal = 0,
         .actions = {WheelAction::tool(ToolKind::mergePDF)}, .outcome = Outcome::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes earlier rows: the edit leaves extra bytes in a.png, and the move leaves moved.png
        // behind. This has to precede the selection, which must see the files as first written.
        folder.write("a.png", "first");
        fs::remove(folder / "moved.png");
        // Built from a and b in each row, so {b, a} matches it, while {a, other} and {a} do not.
        const DragSelection selection(std::vector<fs::path>{a.path(), b.path()});
        c.meanwhile();
        const WheelDrop drop =
            WheelDrop::decide(c.allowed, c.urls, c.petal, c.actions, c.withSelection ? &selection : nullptr);
        EXPECT_EQ(drop.outcome, c.outcome);
        // The petal is dereferenced for taken rows alone, so the row without a petal never gets
        // there.
        if (c.outcome == Outcome::taken)
            EXPECT_EQ(drop.action, c.actions[static_cast<std::size_t>(*c.petal)]);
        else
            EXPECT_FALSE(drop.action);
    }
}

TEST(WheelDrop, RefusesFilesOfAnUnknownFormat) {
    test::TempDir folder;
    const FileUrl notes(folder.write("notes.xyz", "text"));
    const DragSelection selection(std::vector<fs::path>{notes.path()});
    const auto conversions = WheelAction::conversionActions({FileFormat::png});
    EXPECT_EQ(WheelDrop::decide(true, {notes}, 0, conversions, &selection).outcome, Outcome::refused);
}

TEST(WheelDrop, AnActionStillAppliesToFormatsItIsOfferedFor) {
    const auto jpg = WheelAction::convert(FileFormat::jpg);
    const auto mixedTools = ToolKind::tools({FileFormat::png, FileFormat::jpg});
    ASSERT_FALSE(mixedTools.empty());
    // JPG passes for two PNGs but fails when one of them is a WebP, so one suitable file is not
    // enough; an empty list fails too.
    EXPECT_TRUE(WheelDrop::stillApplies(jpg, {FileFormat::png, FileFormat::png}));
    EXPECT_FALSE(WheelDrop::stillApplies(jpg, {FileFormat::png, FileFormat::webp}));
    EXPECT_FALSE(WheelDrop::stillApplies(jpg, {FileFormat::mp3}));
    EXPECT_FALSE(WheelDrop::stillApplies(jpg, {}));
    EXPECT_TRUE(WheelDrop::stillApplies(WheelAction::tool(mixedTools[0]), {FileFormat::png, FileFormat::jpg}));
    EXPECT_FALSE(WheelDrop::stillApplies(WheelAction::tool(ToolKind::mergePDF), {FileFormat::png}));
    EXPECT_TRUE(WheelDrop::prepare(true, true));
    EXPECT_FALSE(WheelDrop::prepare(true, false));
    EXPECT_FALSE(WheelDrop::prepare(false, true));
}

}  // namespace
}  // namespace tamarindle
