#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/jobs/Preferences.h"
#include "app/shell/Updater.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/BundleInfo.h"
#include "tests/app/shell/FakeUpdateBackend.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

using Write = MemoryKeyValueStore::Write;
using Writes = std::vector<Write>;

// The settings over an in-memory store whose writes are logged, an autostart
// entry in the test's own folder, and an updater that is not configured
// (configuredUpdater() gives one over a fake component).
struct SettingsFixture {
    explicit SettingsFixture(std::string_view stored = "{}", std::shared_ptr<LoginItem> login = nullptr)
        : store(MemoryKeyValueStore::fromText(stored)),
          loginItem(login ? std::move(login)
                          : std::make_shared<AutostartEntry>(folder / "no-program", folder / "config", "Tamarindle")) {}

    // The writes since the last call.
    Writes takeWrites() {
        Writes writes = store->writes();
        store->clearWrites();
        return writes;
    }

    Updater& configuredUpdater() {
        const BundleInfo info(QJsonObject{{Updater::feedKey, "https://updates.example/feed.xml"},
                                          {Updater::signingKeyKey, "c2lnbmluZyBrZXk="}});
        updaterWithBackend = std::make_unique<Updater>(info, std::make_unique<FakeUpdateBackend>(backend), log);
        return *updaterWithBackend;
    }

    TempDir folder;
    RecordingLog log;
    std::shared_ptr<MemoryKeyValueStore> store;
    std::shared_ptr<LoginItem> loginItem;
    Preferences preferences{store, loginItem, log};
    Updater updater{BundleInfo(), nullptr, log};
    std::shared_ptr<FakeUpdateBackend::State> backend = std::make_shared<FakeUpdateBackend::State>();
    std::unique_ptr<Updater> updaterWithBackend;
};

// The pane's child of that type and object name; the test fails without it.
template <typename Child>
Child* child(const QObject& root, const char* name) {
    auto* found = root.findChild<Child*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Chooses the option as a user does in the pop-up menu: the box selects it,
// then reports it as chosen.
inline void choose(QComboBox& box, const QString& text) {
    const int index = box.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box.setCurrentIndex(index);
    emit box.activated(index);
}

// Clicks the button of a choice group that shows the text.
inline void choose(QButtonGroup& group, const QString& text) {
    for (QAbstractButton* button : group.buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

inline QString checkedText(const QButtonGroup& group) {
    return group.checkedButton() ? group.checkedButton()->text() : QString();
}

// Saves a pane shown on its own, once it has laid itself out.
inline void saveSettledScreenshot(QWidget& pane, const QString& name) {
    QCoreApplication::processEvents();
    pane.adjustSize();
    saveScreenshot(pane, name);
}

// Whether the widget would show while its window shows.
inline bool shown(const QWidget* widget) { return widget && !widget->isHidden(); }

}  // namespace tamarindle::test
