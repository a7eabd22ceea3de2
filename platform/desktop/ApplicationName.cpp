/*
 * Finds a display name for a window by searching the installed desktop entries, first by their
 * StartupWMClass and then by file name. The first search to give a non-empty name ends the lookup.
 * Otherwise the raw class or instance is returned, so the result is empty only when both of those
 * are.
 */
#include "platform/desktop/ApplicationName.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tamarindle {

namespace {

struct ObjectUnref {
    // unique_ptr skips its deleter for null, so a failed lookup never reaches g_object_unref.
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DesktopApp = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Empty never matches, or an entry with an empty StartupWMClass would claim a window that lacks a
// class or instance.
bool sameIgnoringCase(std::string_view a, std::string_view b) { return !a.empty() && lowered(a) == lowered(b); }

std::string nameOf(GAppInfo* app) {
    const char* name = g_app_info_get_name(app);
    return name ? name : "";
}

// The entry whose StartupWMClass names the window's class or instance.
std::string byStartupClass(std::string_view instance, std::string_view windowClass) {
    GList* apps = g_app_info_get_all();
    std::string found;
    for (GList* item = apps; item && found.empty(); item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
        const char* startup = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(item->data));
        // Both names are tried on each entry, so an earlier entry matching the instance wins over
        // a later one matching the class.
        if (startup && (sameIgnoringCase(startup, windowClass) || sameIgnoringCase(startup, instance)))
            found = nameOf(G_APP_INFO(item->data));
    }
    // The list and a reference to each entry are owned here; the name found is a copy and outlives
    // them.
    g_list_free_full(apps, g_object_unref);
    return found;
}

// The entry named after the class or the instance, as written or in lower
// case.
std::string byFileName(std::string_view instance, std::string_view windowClass) {
    for (const std::string_view base : {windowClass, instance}) {
        // A slash would make the id a path rather than a file name.
        if (base.empty() || base.find('/') != std::string_view::npos) continue;
        // For class "Firefox" and instance "Navigator" this tries Firefox.desktop,
        // firefox.desktop, Navigator.desktop and navigator.desktop, in that order.
        for (const std::string& id : {std::string(base) + ".desktop", lowered(base) + ".desktop"})
            if (const DesktopApp app{g_desktop_app_info_new(id.c_str())}) return nameOf(G_APP_INFO(app.get()));
    }
    return {};
}

}  // namespace

std::string applicationName(std::string_view instance, std::string_view windowClass) {
    if (std::string name = byStartupClass(instance, windowClass); !name.empty()) return name;
    if (std::string name = byFileName(instance, windowClass); !name.empty()) return name;
    return std::string(windowClass.empty() ? instance : windowClass);
}

}  // namespace tamarindle
