/*
 * Plays sounds and watches the finished signal, whose argument says whether the sound was played
 * to its end. play() just starts the work, so its result says nothing about the file, and each
 * test waits for the signal. The sound file is also looked for where the build stages it.
 */
#include "platform/desktop/SystemSound.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/ApplicationFolder.h"
#include "tests/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

const std::filesystem::path kPetal = TAMARINDLE_SOURCE_DIR "/resources/sounds/petal.wav";

TEST(SystemSound, PlaysOurSoundToItsEndWithOrWithoutASoundDevice) {
    SystemSound sound(kPetal);
    QSignalSpy finished(&sound, &SystemSound::finished);
    ASSERT_TRUE(sound.play());
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool());

    // A play that cuts the last one short: only the last ends, played.
    ASSERT_TRUE(sound.play());
    ASSERT_TRUE(sound.play());
    // The two plays add one signal to the first test's one, so the count is 2 and not 3.
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_TRUE(finished[1][0].toBool());
    // A signal from the play that was cut short might still come after the other one.
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 2);
}

TEST(SystemSound, AnUnreadableSoundEndsUnplayed) {
    test::TempDir folder;
    SystemSound sound(folder.write("broken.wav", "RIFF and nothing more"));
    QSignalSpy finished(&sound, &SystemSound::finished);
    // Starting succeeds even with this file; the failure is reported later through finished.
    ASSERT_TRUE(sound.play());
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished[0][0].toBool());
}

TEST(SystemSound, ThePetalSoundIsInTheApplicationFolder) {
    // The application folder is worked out from the path of the staged program, as for a running
    // one.
    const auto staged = applicationFolderOf(TAMARINDLE_BINARY_DIR "/Tamarindle/bin/tamarindle");
    EXPECT_TRUE(std::filesystem::is_regular_file(staged / "Contents" / "Resources" / "Sounds" / "petal.wav"));
    EXPECT_EQ(SystemSound::petalSound().filename(), "petal.wav");
}

}  // namespace
}  // namespace tamarindle
