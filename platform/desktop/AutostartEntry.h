#pragma once

#include <filesystem>
#include <string>

#include "platform/desktop/LoginItem.h"

namespace tamarindle {

// Open at login as an XDG autostart entry:
// <config home>/autostart/com.tamarindle.Tamarindle.desktop, whose Exec runs
// the program by its absolute path. Enabled while that file exists and does
// not say Hidden=true (the desktop's way of switching an entry off). The
// program must run from an application folder (bin/tamarindle beside
// Contents/Info.json) under a UTF-8 path, else the status is "not found":
// a build tree or a renamed copy is never registered.
class AutostartEntry : public LoginItem {
public:
    // `name` is the entry's Name, the program's display name.
    AutostartEntry(std::filesystem::path program, std::filesystem::path configHome, std::string name);

    // The program users run from the running program's application folder,
    // under $XDG_CONFIG_HOME.
    static AutostartEntry forThisProgram(std::string name);

    const std::filesystem::path& file() const { return file_; }
    // The entry's text.
    std::string contents() const;

    // An entry written before the program was told at start whether the
    // session started it runs it without that option, and would show its
    // window at every login: its Exec line gets the option. The rest of the
    // file, a person's own changes included, stays. Throws when the file
    // cannot be written.
    void addLoginOption() const;

    Status status() const override;
    void enable() override;
    void disable() override;

private:
    bool canRegister() const;

    std::filesystem::path program_;
    std::filesystem::path file_;
    std::string name_;
};

}  // namespace tamarindle
