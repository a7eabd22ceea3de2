/*
 * Follows drags started by other X11 programs. The first isAvailable or watch opens the
 * connection; from then on the socket notifier drives readEvents, which hands each event to
 * handle, where a new foreign owner of the drag selection raises the count and queues the wake
 * callback. The queries for pointer, Escape key, files and source name wait for the server's reply
 * on the same connection, then drain the events xcb queued meanwhile. Without a connection they
 * return empty answers. No lock guards the shared state, so calls belong on the object's own
 * thread.
 */
#include "platform/desktop/X11DragEnvironment.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QSocketNotifier>

#include "platform/desktop/ApplicationName.h"
#include "platform/desktop/UriList.h"

namespace tamarindle {

namespace {

// Key symbols (X11/keysymdef.h).
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kAltLeft = 0xffe9;
constexpr std::uint32_t kAltRight = 0xffea;
constexpr std::uint32_t kSuperLeft = 0xffeb;
constexpr std::uint32_t kSuperRight = 0xffec;

// The longest files() holds up its caller when the drag source does not answer.
constexpr auto kFilesTimeout = std::chrono::milliseconds(200);

// xcb hands out replies and events from malloc, so they must go back through free, not delete.
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// The 0 passed for only-if-exists lets the server create a missing atom, so NONE comes back only
// when the request itself fails.
std::uint32_t internAtom(xcb_connection_t* c, std::string_view name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

// Root-window pixels to Qt's screen coordinates: each screen keeps its
// top-left corner and divides the rest by its pixel ratio.
QPointF logicalPosition(QPoint native) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        const QPoint origin = screen->geometry().topLeft();
        // With origin (1920, 0), size 1280x720 and ratio 1.5 the screen covers 1920x1080 native
        // pixels from x 1920; native (2220, 150) is then 300 and 150 pixels in, which gives (2120,
        // 100).
        if (QRect(origin, screen->geometry().size() * ratio).contains(native))
            return QPointF(origin) + QPointF(native - origin) / ratio;
    }
    // A point on no screen is passed on unscaled.
    return native;
}

}  // namespace

X11DragEnvironment::X11DragEnvironment(QObject* parent) : QObject(parent) {}

X11DragEnvironment::~X11DragEnvironment() { close(); }

X11DragEnvironment::ModifierKeys X11DragEnvironment::modifierKeys(
    const std::array<std::vector<std::uint32_t>, 8>& keysyms) {
    ModifierKeys keys;
    // Shift, Lock and Control (0 to 2) are fixed; Mod1 to Mod5 are bits 3 to 7.
    for (int modifier = 3; modifier < 8; ++modifier)
        for (const std::uint32_t keysym : keysyms[static_cast<std::size_t>(modifier)]) {
            // Bits are collected, not replaced: Alt keys listed under two modifiers give a mask of
            // both, and modifierMask accepts either. Mod1 is index 3, so its bit is 1 << 3 = 8.
            if (keysym == kAltLeft || keysym == kAltRight) keys.alt |= static_cast<std::uint16_t>(1u << modifier);
            if (keysym == kSuperLeft || keysym == kSuperRight)
                keys.super |= static_cast<std::uint16_t>(1u << modifier);
        }
    // Each default stands alone: with Alt found and Super missing, only Super falls back.
    if (!keys.alt) keys.alt = XCB_MOD_MASK_1;
    if (!keys.super) keys.super = XCB_MOD_MASK_4;
    return keys;
}

// Example with Alt on 8 and Super on 64: state 0x4e holds Lock 2, Control 4, Mod1 8 and Mod4 64,
// giving 1 + 4 + 8 = 13; Lock adds nothing.
int X11DragEnvironment::modifierMask(std::uint16_t state, ModifierKeys keys) {
    int mask = 0;
    if (state & XCB_MOD_MASK_CONTROL) mask |= 1;
    if (state & XCB_MOD_MASK_SHIFT) mask |= 2;
    if (state & keys.alt) mask |= 4;
    if (state & keys.super) mask |= 8;
    return mask;
}

// A client builds its ids from its base plus bits inside the mask, so clearing those bits leaves
// the base. With base 0x2600000 and mask 0x1fffff, window 0x2600007 belongs and 0x2800007 does
// not.
bool X11DragEnvironment::isOwnWindow(std::uint32_t window, std::uint32_t resourceBase, std::uint32_t resourceMask) {
    return window != XCB_WINDOW_NONE && (window & ~resourceMask) == resourceBase;
}

// Tries once only. After a failure, or after close() on a lost connection, opened_ stays set and
// later calls return false without connecting again.
bool X11DragEnvironment::open() {
    if (opened_) return connection_ != nullptr;
    opened_ = true;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object still has to be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    // The extension data belongs to the connection and must not be freed. The version has to be
    // negotiated before other XFixes requests are made.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    const Reply<xcb_xfixes_query_version_reply_t> version(
        xfixes && xfixes->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)
                                  : nullptr);
    if (!version) {
        xcb_disconnect(c);
        return false;
    }
    // Set only once nothing below can return early, so a non-null connection_ tells the other
    // methods that setup went through.
    connection_ = c;
    xfixesFirstEvent_ = xfixes->first_event;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;

    // The id range comes from Qt's connection, not from c: a drag out of our own windows is owned
    // by a window Qt created.
    const xcb_setup_t* own = xcb_get_setup(x11->connection());
    ownBase_ = own->resource_id_base;
    ownMask_ = own->resource_id_mask;

    xdndSelection_ = internAtom(c, "XdndSelection");
    uriList_ = internAtom(c, "text/uri-list");
    for (std::size_t i = 0; i < properties_.size(); ++i)
        properties_[i] = internAtom(c, "_TAMARINDLE_DRAGGED_FILES_" + std::to_string(i));
    incr_ = internAtom(c, "INCR");
    clientList_ = internAtom(c, "_NET_CLIENT_LIST");

    // An unmapped window of our own: the one that asks for the files.
    window_ = xcb_generate_id(c);
    // No event mask is needed: a selection's owner sends its answer to the client that created the
    // requesting window.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // Only new owners are asked for; an owner window being destroyed or its client closing sends
    // nothing here.
    xcb_xfixes_select_selection_input(c, window_, xdndSelection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    keySymbols_ = xcb_key_symbols_alloc(c);
    // Needs keySymbols_, so it follows the allocation.
    readModifierMapping();
    xcb_flush(c);

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11DragEnvironment::readEvents);
    return true;
}

// The notifier goes first because it watches the descriptor that disconnecting closes, and the key
// symbols go before the connection they were allocated for. Pointers are cleared, so a second
// call, as from the destructor, does nothing.
void X11DragEnvironment::close() {
    notifier_.reset();
    if (keySymbols_) xcb_key_symbols_free(keySymbols_);
    keySymbols_ = nullptr;
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

// Runs at opening and again after each keyboard mapping change. Without a reply the lists stay
// empty and modifierKeys gives its defaults.
void X11DragEnvironment::readModifierMapping() {
    xcb_connection_t* c = connection_;
    std::array<std::vector<std::uint32_t>, 8> keysyms;
    const Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (mapping) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < perModifier; ++k) {
                // The keycodes lie in one flat array, a row per modifier: with 4 per modifier,
                // Mod4 (index 6) takes entries 24 to 27.
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + k];
                // 0 marks an unused slot in the row.
                if (keycode == 0) continue;
                // A key can carry Alt or Super in a shifted or second-group column only, so the
                // first four are looked at.
                for (int column = 0; column < 4; ++column)
                    if (const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(keySymbols_, keycode, column))
                        keysyms[static_cast<std::size_t>(modifier)].push_back(keysym);
            }
    }
    modifierKeys_ = modifierKeys(keysyms);

    escapeKeycodes_.clear();
    // Null when no key gives Escape, and escapeDown() then stays false. The list ends with
    // XCB_NO_SYMBOL and is ours to free.
    if (xcb_keycode_t* escape = xcb_key_symbols_get_keycode(keySymbols_, kEscape)) {
        for (const xcb_keycode_t* k = escape; *k != XCB_NO_SYMBOL; ++k) escapeKeycodes_.push_back(*k);
        std::free(escape);
    }
    // Comes last because a mapping change waiting in the queue runs this method again through
    // handle.
    readQueuedEvents();
}

// Replaces an earlier callback; when opening fails the new one is not kept.
bool X11DragEnvironment::watch(std::function<void()> wake) {
    if (!open()) return false;
    wake_ = std::move(wake);
    return true;
}

// A wake already queued tests wake_ again when it is delivered, so it does nothing after this.
void X11DragEnvironment::unwatch() { wake_ = nullptr; }

void X11DragEnvironment::readEvents() {
    if (!connection_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) handle(event);
    // Polling returns null both for no event and for a broken connection, so the error is asked
    // for separately. Closing also removes the notifier, which would otherwise keep firing on the
    // dead socket.
    if (xcb_connection_has_error(connection_)) close();
}

// A reply can bring events along that xcb then keeps in its queue, where the
// socket notifier never sees them: take them at once.
void X11DragEnvironment::readQueuedEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) handle(event);
}

// Takes ownership: the event is freed on every way out, so callers must not touch it afterwards.
void X11DragEnvironment::handle(xcb_generic_event_t* event) {
    const Reply<xcb_generic_event_t> owned(event);
    // The top bit marks events sent by another client, as selection answers are: 0x9f becomes 31,
    // XCB_SELECTION_NOTIFY.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        // No owner means the selection was given up, which begins no drag.
        if (notify->selection != xdndSelection_ || notify->owner == XCB_WINDOW_NONE) return;
        if (isOwnWindow(notify->owner, ownBase_, ownMask_)) return;
        // Counted even with no watcher set, for callers that compare changeCount() values.
        ++changeCount_;
        // Called later, so no caller is re-entered from inside a read.
        if (wake_)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (wake_) wake_();
                },
                Qt::QueuedConnection);
    } else if (type == XCB_MAPPING_NOTIFY) {
        // The symbol table must be refreshed before the modifiers are read again, or keycodes
        // would be looked up in the old layout.
        xcb_refresh_keyboard_mapping(keySymbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        readModifierMapping();
    } else if (type == XCB_SELECTION_NOTIFY) {
        // A late answer to a read that gave up waiting.
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        // Removes the unread list from the window, where it would otherwise keep taking up server
        // memory.
        if (notify->requestor == window_ && notify->property != XCB_ATOM_NONE)
            xcb_delete_property(connection_, window_, notify->property);
    }
}

std::uint64_t X11DragEnvironment::changeCount() {
    // Takes in what has already reached the socket, so the count is current even before the
    // notifier has fired.
    readEvents();
    return changeCount_;
}

DragEnvironment::Pointer X11DragEnvironment::pointer() {
    Pointer pointer;
    if (!connection_) return pointer;
    const Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    readQueuedEvents();
    if (!reply) return pointer;
    // Only button 1 counts as the drag's button.
    pointer.buttonDown = reply->mask & XCB_KEY_BUT_MASK_BUTTON_1;
    pointer.modifierMask = modifierMask(reply->mask, modifierKeys_);
    pointer.position = logicalPosition(QPoint(reply->root_x, reply->root_y));
    return pointer;
}

// The keymap is 32 bytes with one bit per keycode: keycode 9 is byte 1, bit 1. Any one of several
// Escape keys is enough.
bool X11DragEnvironment::escapeDown() {
    if (!connection_) return false;
    const Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    readQueuedEvents();
    if (!reply) return false;
    for (const std::uint8_t keycode : escapeKeycodes_)
        if (reply->keys[keycode / 8] & (1u << (keycode % 8))) return true;
    return false;
}

// Blocks until the source answers or the time is up, and keeps handling other events meanwhile, so
// a drag that begins during the wait is still counted.
DragEnvironment::Files X11DragEnvironment::files() {
    if (!connection_) return {};
    xcb_connection_t* c = connection_;
    // Properties are used in turn: the fifth read takes the first one again.
    const std::uint32_t property = properties_[reads_++ % properties_.size()];
    // Clears what an earlier use of this property may have left, so old data cannot pass for the
    // new answer.
    xcb_delete_property(c, window_, property);
    xcb_convert_selection(c, window_, xdndSelection_, uriList_, property, XCB_CURRENT_TIME);
    xcb_flush(c);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kFilesTimeout;
    while (!xcb_connection_has_error(c)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            // A refusal names no property: taken as this read's answer.
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->requestor == window_ &&
                notify->selection == xdndSelection_ &&
                (notify->property == property || notify->property == XCB_ATOM_NONE)) {
                // Copied out because the event is freed before the property is read.
                const std::uint32_t answered = notify->property;
                std::free(event);
                return readFiles(answered);
            }
            // Also gets answers meant for earlier reads, which name another property, and deletes
            // their data.
            handle(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        // The cast above drops fractions, so one millisecond is added: 37.4 ms left counts as 37
        // and waits up to 38. The result is not needed, since the loop polls for events and checks
        // the deadline either way.
        poll(&socket, 1, static_cast<int>(left.count()) + 1);
    }
    // Reached when time runs out or the connection breaks.
    return {Files::Status::refused, {}};
}

DragEnvironment::Files X11DragEnvironment::readFiles(std::uint32_t property) {
    if (property == XCB_ATOM_NONE) return {Files::Status::refused, {}};
    xcb_connection_t* c = connection_;
    // The 1 asks the server to delete the property once it is read to its end. The length counts
    // 4-byte units, so 1 << 24 allows 64 MiB.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr));
    readQueuedEvents();
    // A list sent in pieces (INCR) is left to the drop target's own reading.
    if (!reply || reply->type == incr_ || reply->format != 8) return {Files::Status::refused, {}};
    // Only a view into the reply, which must outlive the parsing below.
    const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return {Files::Status::files, localFilesOfUriList(bytes)};
}

// Needs an open connection, which sourceName checks. A window that has vanished meanwhile gives no
// reply and counts as having no class.
std::optional<std::pair<std::string, std::string>> X11DragEnvironment::windowClass(std::uint32_t window) {
    xcb_connection_t* c = connection_;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    readQueuedEvents();
    if (!reply || reply->format != 8 || xcb_get_property_value_length(reply.get()) <= 0) return std::nullopt;
    // Two strings, each ended by a NUL: the instance, then the class.
    const std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // For "files\0Files\0" end is 5: the instance is "files", and the rest is cut at its NUL to
    // "Files". Without any NUL the whole value is the instance and the class stays empty.
    const std::size_t end = value.find('\0');
    std::string instance = value.substr(0, end);
    std::string windowClass = end == std::string::npos ? std::string() : value.substr(end + 1);
    if (const std::size_t classEnd = windowClass.find('\0'); classEnd != std::string::npos)
        windowClass.resize(classEnd);
    // Two empty strings count as no class, so sourceName goes on to the next window.
    if (instance.empty() && windowClass.empty()) return std::nullopt;
    return std::pair(std::move(instance), std::move(windowClass));
}

// Searches in widening steps: the owner window itself, the window manager's client list, then the
// root's children. The first usable class wins.
QString X11DragEnvironment::sourceName() {
    if (!connection_) return {};
    xcb_connection_t* c = connection_;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, xdndSelection_), nullptr));
    readQueuedEvents();
    if (!owner || owner->owner == XCB_WINDOW_NONE) return {};

    // Every client of a server gets the same size of id range, ours among
    // them: the windows of the owner's client share its base.
    const std::uint32_t base = owner->owner & ~ownMask_;
    const auto nameAmong = [&](const xcb_window_t* windows, int count) -> std::optional<QString> {
        for (int i = 0; i < count; ++i) {
            // Tested before windowClass so that other clients' windows cost no round trip.
            if (!isOwnWindow(windows[i], base, ownMask_)) continue;
            if (const auto names = windowClass(windows[i]))
                return QString::fromStdString(applicationName(names->first, names->second));
        }
        return std::nullopt;
    };
    if (auto name = nameAmong(&owner->owner, 1)) return *name;
    const Reply<xcb_get_property_reply_t> managed(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    readQueuedEvents();
    // Window ids are 32-bit items, hence the format test and the length in bytes divided by 4.
    if (managed && managed->format == 32)
        if (auto name = nameAmong(static_cast<const xcb_window_t*>(xcb_get_property_value(managed.get())),
                                  xcb_get_property_value_length(managed.get()) / 4))
            return *name;
    // Else the root's children (without a window manager there is no list).
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    readQueuedEvents();
    if (tree)
        if (auto name = nameAmong(xcb_query_tree_children(tree.get()), xcb_query_tree_children_length(tree.get())))
            return *name;
    return {};
}

}  // namespace tamarindle
