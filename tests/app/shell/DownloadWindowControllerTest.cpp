/*
 * Checks that the shared controller is built by the installed factory, at the first call of
 * shared() and not before, and that later calls hand back the same object. The test's controller
 * turns each request into text in a vector the test owns, so two shows can be compared in order.
 */
#include "app/shell/DownloadWindowController.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Records what it is asked to show.
class RecordingController : public DownloadWindowController {
public:
    explicit RecordingController(std::vector<std::string>& shown) : shown_(shown) {}
    void show(std::optional<DownloadRequest> request) override {
        shown_.push_back(request ? request->link.url + " as " + std::string(request->format.rawValue()) : "empty");
    }

private:
    std::vector<std::string>& shown_;
};

TEST(DownloadWindowController, OneControllerMadeOnFirstUse) {
    DownloadWindowController::setFactory(nullptr);
    EXPECT_EQ(DownloadWindowController::shared(), nullptr);

    std::vector<std::string> shown;
    int made = 0;
    DownloadWindowController::setFactory([&] {
        ++made;
        return std::make_unique<RecordingController>(shown);
    });
    EXPECT_EQ(made, 0);
    auto* controller = DownloadWindowController::shared();
    ASSERT_NE(controller, nullptr);
    controller->show(std::nullopt);
    DownloadWindowController::shared()->show(DownloadRequest{
        DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), DownloadFormat::mp3, FileUrl("/home/ana/Music")});
    EXPECT_EQ(DownloadWindowController::shared(), controller);
    EXPECT_EQ(made, 1);
    // The youtu.be link arrives as the full watch address: parsing had already rewritten it.
    EXPECT_EQ(shown, (std::vector<std::string>{"empty", "https://www.youtube.com/watch?v=dQw4w9WgXcQ as mp3"}));
    // The factory captures locals by reference, so it must not outlast them.
    DownloadWindowController::setFactory(nullptr);
}

}  // namespace
}  // namespace tamarindle
