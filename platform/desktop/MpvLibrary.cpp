// libmpv, with the two hundred libraries it needs, is loaded the first time
// the program plays or previews something rather than when the program
// starts, which it slowed by half a second of CPU. The program calls libmpv's
// functions as its headers declare them; the definitions here, linked in
// their place, load the library on first use and forward to it. mpv_create()
// answers null, as it does when mpv cannot start, should the library not
// load; any other call needs a handle that mpv_create() made.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <mpv/client.h>
#include <mpv/render.h>

namespace tamarindle::mpvLibrary {

namespace {

// The soname of the client API the program was built against.
std::string soname() { return "libmpv.so." + std::to_string(MPV_CLIENT_API_VERSION >> 16); }

void* library() {
    static void* const handle = [] {
        void* opened = ::dlopen(soname().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!opened) std::fprintf(stderr, "Could not load %s: %s\n", soname().c_str(), ::dlerror());
        return opened;
    }();
    return handle;
}

// Reached only once the library is loaded.
template <typename Function>
Function* symbol(const char* name) {
    void* const found = library() ? ::dlsym(library(), name) : nullptr;
    if (!found) {
        std::fprintf(stderr, "%s has no %s\n", soname().c_str(), name);
        std::abort();
    }
    return reinterpret_cast<Function*>(found);
}

}  // namespace

}  // namespace tamarindle::mpvLibrary

#define TAMARINDLE_MPV(name) \
    static auto* const real = tamarindle::mpvLibrary::symbol<decltype(::name)>(#name)

using tamarindle::mpvLibrary::library;

extern "C" {

mpv_handle* mpv_create(void) {
    if (!library()) return nullptr;
    TAMARINDLE_MPV(mpv_create);
    return real();
}

const char* mpv_error_string(int error) {
    if (!library()) return "the media library could not be loaded";
    TAMARINDLE_MPV(mpv_error_string);
    return real(error);
}

int mpv_initialize(mpv_handle* ctx) {
    TAMARINDLE_MPV(mpv_initialize);
    return real(ctx);
}

void mpv_terminate_destroy(mpv_handle* ctx) {
    TAMARINDLE_MPV(mpv_terminate_destroy);
    real(ctx);
}

void mpv_free(void* data) {
    TAMARINDLE_MPV(mpv_free);
    real(data);
}

void mpv_free_node_contents(mpv_node* node) {
    TAMARINDLE_MPV(mpv_free_node_contents);
    real(node);
}

int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    TAMARINDLE_MPV(mpv_set_option_string);
    return real(ctx, name, data);
}

int mpv_command(mpv_handle* ctx, const char** args) {
    TAMARINDLE_MPV(mpv_command);
    return real(ctx, args);
}

int mpv_command_async(mpv_handle* ctx, uint64_t reply_userdata, const char** args) {
    TAMARINDLE_MPV(mpv_command_async);
    return real(ctx, reply_userdata, args);
}

int mpv_command_node_async(mpv_handle* ctx, uint64_t reply_userdata, mpv_node* args) {
    TAMARINDLE_MPV(mpv_command_node_async);
    return real(ctx, reply_userdata, args);
}

int mpv_get_property(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    TAMARINDLE_MPV(mpv_get_property);
    return real(ctx, name, format, data);
}

char* mpv_get_property_string(mpv_handle* ctx, const char* name) {
    TAMARINDLE_MPV(mpv_get_property_string);
    return real(ctx, name);
}

int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                           void* data) {
    TAMARINDLE_MPV(mpv_set_property_async);
    return real(ctx, reply_userdata, name, format, data);
}

int mpv_observe_property(mpv_handle* mpv, uint64_t reply_userdata, const char* name, mpv_format format) {
    TAMARINDLE_MPV(mpv_observe_property);
    return real(mpv, reply_userdata, name, format);
}

void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    TAMARINDLE_MPV(mpv_set_wakeup_callback);
    real(ctx, cb, d);
}

mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    TAMARINDLE_MPV(mpv_wait_event);
    return real(ctx, timeout);
}

int mpv_render_context_create(mpv_render_context** res, mpv_handle* mpv, mpv_render_param* params) {
    TAMARINDLE_MPV(mpv_render_context_create);
    return real(res, mpv, params);
}

void mpv_render_context_free(mpv_render_context* ctx) {
    TAMARINDLE_MPV(mpv_render_context_free);
    real(ctx);
}

int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params) {
    TAMARINDLE_MPV(mpv_render_context_render);
    return real(ctx, params);
}

void mpv_render_context_set_update_callback(mpv_render_context* ctx, mpv_render_update_fn callback,
                                            void* callback_ctx) {
    TAMARINDLE_MPV(mpv_render_context_set_update_callback);
    real(ctx, callback, callback_ctx);
}

uint64_t mpv_render_context_update(mpv_render_context* ctx) {
    TAMARINDLE_MPV(mpv_render_context_update);
    return real(ctx);
}

}  // extern "C"
