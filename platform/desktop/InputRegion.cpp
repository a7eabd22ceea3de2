/*
 * Shapes a window's input area and moves the pointer with raw requests on Qt's own X11 connection.
 * The area is turned into rectangles of device pixels and set as the input shape alone, so what
 * the window shows does not change. Both functions flush at the end, since the requests would
 * otherwise wait in the client's buffer.
 */
#include "platform/desktop/InputRegion.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <QWindow>

namespace tamarindle {

namespace {

// Window shape regions came with XFixes 2; a connection must ask for that
// version before it may use them.
bool hasShapeRegions(xcb_connection_t* c) {
    // Xcb keeps this answer in its own cache, so it must not be freed, unlike the version reply
    // below.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present) return false;
    const std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr), &std::free);
    return version && version->major_version >= 2;
}

}  // namespace

void setInputRegion(QWindow* window, const std::optional<QPainterPath>& area) {
    if (!window || !window->handle() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    // Settled by the first call that gets this far, as the query waits for the server; the answer,
    // even a negative one, then holds until the program ends.
    static const bool supported = c && hasShapeRegions(c);
    if (!supported) return;

    // Without an area the region stays NONE, which removes the shape. An empty area instead makes
    // a region of no rectangles, and the window takes the pointer nowhere.
    xcb_xfixes_region_t region = XCB_XFIXES_REGION_NONE;
    if (area) {
        // The server counts in device pixels.
        const qreal ratio = window->devicePixelRatio();
        // At ratio 2 a 10 by 10 square at (5, 5) becomes 20 by 20 at (10, 10). Uniting the
        // polygons in a QRegion yields rectangles that do not overlap.
        QRegion pixels;
        for (const QPolygonF& polygon : QTransform::fromScale(ratio, ratio).map(*area).toFillPolygons())
            pixels += QRegion(polygon.toPolygon(), Qt::WindingFill);
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& rect : pixels)
            rectangles.push_back({static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                                  static_cast<std::uint16_t>(rect.width()),
                                  static_cast<std::uint16_t>(rect.height())});
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    }
    xcb_xfixes_set_window_shape_region(c, static_cast<xcb_window_t>(window->winId()), XCB_SHAPE_SK_INPUT, 0, 0,
                                       region);
    // The server has copied the region into the window's shape by then, so the region itself can
    // go.
    if (region != XCB_XFIXES_REGION_NONE) xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
}

void nudgePointer() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    // With no destination window the step counts from where the pointer is.
    for (const std::int16_t step : {1, -1}) xcb_warp_pointer(c, XCB_NONE, XCB_NONE, 0, 0, 0, 0, step, 0);
    xcb_flush(c);
}

}  // namespace tamarindle
