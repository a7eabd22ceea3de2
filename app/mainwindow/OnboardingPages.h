#pragma once

#include <array>

#include <QString>

namespace tamarindle {

// The welcome tour's pages and words: a welcome page, the petal wheel and the
// tray, and where its buttons lead. Headless.
class OnboardingPages {
public:
    static constexpr int count = 3;
    static constexpr int lastPage = count - 1;

    int page() const { return page_; }
    bool isLastPage() const { return page_ == lastPage; }
    // The first page has no way back.
    bool showsBack() const { return page_ > 0; }
    // "Get Started" on the last page, "Continue" before.
    QString primaryTitle() const;

    // Back: the previous page, staying on the first.
    void goBack();
    // The primary button: the next page; true on the last page, where it
    // completes the tour instead.
    bool advance();

    static QString welcomeTitle(const QString& appName);
    static QString welcomeText();
    static QString wheelTitle();
    // The three steps of the wheel; the second names the two shortcuts.
    static std::array<QString, 3> wheelSteps(int conversionModifier, int toolsModifier);
    static QString wheelCancelHint();
    // Ctrl over a folder asks its file manager for a copy, and opens the
    // wheel under the default shortcut: where to drop for the copy.
    static QString wheelCopyHint();
    static QString trayTitle();
    static QString trayText(const QString& appName);
    static QString openAtLoginTitle();
    static QString notifyTitle();

private:
    int page_ = 0;
};

}  // namespace tamarindle
