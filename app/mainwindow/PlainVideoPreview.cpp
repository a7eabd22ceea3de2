#include "app/mainwindow/PlainVideoPreview.h"

#include <mpv/render_gl.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "platform/desktop/Log.h"
#include "platform/desktop/MpvPlayer.h"

namespace tamarindle {

namespace {

void* procAddress(void*, const char* name) {
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

PlainVideoPreview::PlainVideoPreview(std::shared_ptr<MpvPlayer> player, QWidget* parent)
    : QOpenGLWidget(parent), player_(std::move(player)) {}

PlainVideoPreview::~PlainVideoPreview() {
    // The GL context goes in the base class's destructor, after this part.
    if (QOpenGLContext* gl = context()) disconnect(gl, nullptr, this, nullptr);
    if (!renderContext_) return;
    makeCurrent();
    freeRenderContext();
    doneCurrent();
}

void PlainVideoPreview::setPlayer(std::shared_ptr<MpvPlayer> player) {
    if (player == player_) return;
    // The old context goes first, while its player still lives.
    if (renderContext_) {
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    }
    player_ = std::move(player);
    if (context()) {
        makeCurrent();
        createRenderContext();
        doneCurrent();
    }
    update();
}

void PlainVideoPreview::initializeGL() {
    // A new GL context (the view moved to another window) needs a new render
    // context; the old one goes with the GL context it was made in.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    });
    createRenderContext();
}

void PlainVideoPreview::createRenderContext() {
    if (!player_ || renderContext_) return;
    mpv_opengl_init_params gl{.get_proc_address = procAddress, .get_proc_address_ctx = nullptr};
    char api[] = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_API_TYPE, api},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (const int status = mpv_render_context_create(&renderContext_, player_->handle(), parameters); status < 0) {
        renderContext_ = nullptr;
        Log::shared().error("preview", "The video preview cannot draw: %{public}s", {mpv_error_string(status)});
        return;
    }
    // Called on a libmpv thread: only ask for a repaint on the main thread.
    // No call comes once the context is freed, before this view goes.
    mpv_render_context_set_update_callback(
        renderContext_,
        [](void* view) {
            QMetaObject::invokeMethod(static_cast<PlainVideoPreview*>(view), qOverload<>(&QWidget::update),
                                      Qt::QueuedConnection);
        },
        this);
    player_->renderContextCreated();
}

void PlainVideoPreview::freeRenderContext() {
    if (!renderContext_) return;
    mpv_render_context_free(std::exchange(renderContext_, nullptr));
}

void PlainVideoPreview::paintGL() {
    if (!renderContext_) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // libmpv writes the top row first unless told to flip; GL's rows, which
    // Qt composites the framebuffer by, start at the bottom.
    mpv_opengl_fbo framebuffer{
        .fbo = static_cast<int>(defaultFramebufferObject()),
        .w = static_cast<int>(width() * ratio),
        .h = static_cast<int>(height() * ratio),
        .internal_format = 0,
    };
    int flipY = 1;
    // The frame is due when libmpv asks for it (the player's timing offset
    // is 0): waiting for its display time here would hold the main thread,
    // and every answer to the desktop, for most of each frame.
    int waitForDisplayTime = 0;
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &framebuffer},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &waitForDisplayTime},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(renderContext_, parameters);
}

}  // namespace tamarindle
