#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace tamarindle::test {

// Switches the whole process (the C and the C++ locale) to German number
// formatting, with its decimal comma, for the lifetime of the object.
// active() says whether the de_DE.UTF-8 locale could be set.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (active_) std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~DecimalCommaLocale() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, saved_.c_str());
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace tamarindle::test
