/*
 * Checks how DragSelection takes in a set of dragged files and later confirms that they are still
 * the same ones, and how DragCancellation turns button and Escape states into a cancelled drag. A
 * selection standardizes its paths and stamps the files when it is built; verify and verifyMembers
 * then compare given paths and the files on disk with that. The files are real ones in a temporary
 * folder, so rewriting one between the steps makes its stamp stale.
 */
#include "core/DragSelection.h"

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/DragCancellation.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::TempDir;

const ConversionFailure kNotDistinct = ConversionFailure::invalid("Choose a nonempty selection of distinct files.");

TEST(DragSelection, StandardizesAndRequiresDistinctFiles) {
    TempDir dir;
    auto a = dir.write("a.txt", "a");
    auto b = dir.write("sub/b.txt", "b");
    const DragSelection selection({dir.path() / "sub" / ".." / "a.txt", dir.path() / "." / "sub" / "b.txt"});
    // The standardized paths keep the order in which they were given.
    EXPECT_EQ(selection.urls(), (std::vector<fs::path>{a, b}));
    ASSERT_NE(selection.stampOf(a), nullptr);
    EXPECT_EQ(*selection.stampOf(a), SourceStamp::of(a));
    // The lookup takes the standardized path; another spelling of the same file finds nothing.
    EXPECT_EQ(selection.stampOf(dir.path() / "sub" / ".." / "a.txt"), nullptr);

    EXPECT_EQ(failureOf([] { DragSelection({}); }), kNotDistinct);
    // Two spellings of one file become equal once standardized, so they count as a duplicate.
    EXPECT_EQ(failureOf([&] { DragSelection({a, dir.path() / "sub" / ".." / "a.txt"}); }), kNotDistinct);
    EXPECT_EQ(failureOf([&] { DragSelection({a, dir.path() / "sub"}); }),
              ConversionFailure::invalid("Only regular files are supported."));
    // A missing file surfaces as the filesystem's own error, not as a ConversionFailure.
    EXPECT_THROW(DragSelection({a, dir.path() / "missing.txt"}), fs::filesystem_error);
}

TEST(DragSelection, StandardizesAsLexicalNormalizationDoes) {
    for (const char* text : {"", "/", "//", "///a", "/a/b", "/a/b/", "/a//b", "/a/./b", "/a/../b", "/a/b/.", "/a/b/..",
                             "./a", "../a", ".", "..", "a/b", "a//", "/a/.b/..c/...", "/.hidden", "/a/b.", "/a/.../b"}) {
        const fs::path path(text);
        // The native strings are compared because path equality goes by elements and would take
        // "/a//b" and "/a/b" for the same.
        EXPECT_EQ(DragSelection::standardized(path).native(), path.lexically_normal().native()) << text;
    }
}

TEST(DragSelection, VerifiesTheSameFilesInAnyOrder) {
    TempDir dir;
    auto a = dir.write("a.txt", "a");
    auto b = dir.write("b.txt", "b");
    const DragSelection selection({a, b});
    EXPECT_NO_THROW(selection.verify({b, a}));
    EXPECT_NO_THROW(selection.verify({dir.path() / "." / "a.txt", b}));

    const ConversionFailure changed = ConversionFailure::changedSource();
    EXPECT_EQ(failureOf([&] { selection.verify({a, a}); }), changed);
    EXPECT_EQ(failureOf([&] { selection.verify({a}); }), changed);
    // Both files are present here, but the repeated one makes the count three instead of two.
    EXPECT_EQ(failureOf([&] { selection.verify({a, b, a}); }), changed);
    auto c = dir.write("c.txt", "c");
    EXPECT_EQ(failureOf([&] { selection.verify({a, c}); }), changed);
}

TEST(DragSelection, VerifiesSomeOfItsFiles) {
    TempDir dir;
    auto a = dir.write("a.txt", "a");
    auto b = dir.write("b.txt", "b");
    const DragSelection selection({a, b});
    EXPECT_NO_THROW(selection.verifyMembers({dir.path() / "." / "b.txt"}));
    EXPECT_NO_THROW(selection.verifyMembers({b, a}));

    const ConversionFailure changed = ConversionFailure::changedSource();
    EXPECT_EQ(failureOf([&] { selection.verifyMembers({dir.write("c.txt", "c")}); }), changed);
    // The file grows from 1 byte to 11, so the stamp taken by the selection no longer fits. The
    // other file's stamp is untouched and still verifies below.
    dir.write("a.txt", "saved again");
    EXPECT_EQ(failureOf([&] { selection.verifyMembers({a}); }), changed);
    EXPECT_NO_THROW(selection.verifyMembers({b}));
}

TEST(DragCancellation, FollowsTheButtonAndEscape) {
    struct Step {
        bool button;
        bool escape;
        bool cancelled;
    };
    // Escape pressed once during a drag cancels it until the button is released.
    const Step steps[] = {
        {true, false, false}, {true, true, true},  {true, false, true},  {true, false, true},
        {false, false, false}, {true, false, false}, {false, true, false},
    };
    DragCancellation cancellation;
    EXPECT_FALSE(cancellation.isCancelled());
    // Escape in the second step cancels, and the next two steps stay cancelled with the key up.
    // The release in the fifth clears it, so the sixth starts a fresh drag; Escape without the
    // button in the last one cancels nothing.
    for (const auto& step : steps) {
        EXPECT_EQ(cancellation.update(step.button, step.escape), step.cancelled);
        EXPECT_EQ(cancellation.isCancelled(), step.cancelled);
    }
    // A cancel from the program holds through an update with the button down, though Escape was
    // not pressed.
    cancellation.cancel();
    EXPECT_TRUE(cancellation.update(true, false));
}

}  // namespace
}  // namespace tamarindle
