/*
 * Supplies Coin with four callbacks that make, enter, leave and destroy OpenGL contexts on
 * pbuffers of a surfaceless EGL display. Installing opens that display once per process, registers
 * the callbacks and puts a filter before Coin's warning handler; removing undoes the last two but
 * leaves the display open. Around each use of a context, makeCurrent records what was current, in
 * EGL and GLX, and reinstatePrevious puts it back. The display, its configuration and the saved
 * handler are file-wide state that the callbacks rely on.
 */
#include "EglOffscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <Inventor/C/base/string.h>
#include <Inventor/C/errors/debugerror.h>
#include <Inventor/C/errors/error.h>
#include <Inventor/C/glue/gl.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Coin 4 hands the handle of a context to its own GLX pbuffer check, which reads
// an int at byte offset 64: the first bytes of the handle must be zero.
const std::size_t kCoinReadsHandleBytes = 128;

// The address of this struct is the handle Coin gets, so the zero bytes must stay its first
// member: the int at offset 64 covers bytes 64 to 67, well inside the 128.
struct OffscreenContext {
    unsigned char zeroForCoin[kCoinReadsHandleBytes];
    EGLSurface surface;
    EGLContext context;
    // What was current before this context was made current.
    EGLDisplay previousDisplay;
    EGLSurface previousDraw;
    EGLSurface previousRead;
    EGLContext previousContext;
    // Display and drawable are meaningful only while glxContext is not null.
    Display* glxDisplay;
    GLXDrawable glxDrawable;
    GLXContext glxContext;
};

// Set only after a complete success in openDisplay, so it also tells whether eglConfig can be
// used.
EGLDisplay eglDisplay = EGL_NO_DISPLAY;
EGLConfig eglConfig = nullptr;
bool installed = false;
// Kept for two uses: filterWarnings forwards to it, and removal puts it back.
cc_debugerror_cb* previousWarningHandler = nullptr;
void* previousWarningData = nullptr;

void* createContext(unsigned int width, unsigned int height) {
    void* memory = std::calloc(1, sizeof(OffscreenContext));
    if (memory == nullptr) return nullptr;
    OffscreenContext* offscreen = new (memory) OffscreenContext();  // all zero
    const EGLint size[] = {EGL_WIDTH, static_cast<EGLint>(width), EGL_HEIGHT, static_cast<EGLint>(height),
                           EGL_NONE};
    offscreen->surface = eglCreatePbufferSurface(eglDisplay, eglConfig, size);
    // The bound API decides what kind of context eglCreateContext makes, and EGL's default is
    // OpenGL ES, so this must come first.
    eglBindAPI(EGL_OPENGL_API);  // desktop OpenGL: Coin draws with the fixed-function pipeline
    offscreen->context = eglCreateContext(eglDisplay, eglConfig, EGL_NO_CONTEXT, nullptr);
    // Either of the two may have failed alone; the one that was made is destroyed before null
    // tells Coin that there is no context.
    if (offscreen->surface == EGL_NO_SURFACE || offscreen->context == EGL_NO_CONTEXT) {
        if (offscreen->surface != EGL_NO_SURFACE) eglDestroySurface(eglDisplay, offscreen->surface);
        if (offscreen->context != EGL_NO_CONTEXT) eglDestroyContext(eglDisplay, offscreen->context);
        std::free(memory);
        return nullptr;
    }
    return offscreen;
}

// There is room for one saved state per context, so each call should be followed by
// reinstatePrevious before the same context is made current again.
SbBool makeCurrent(void* handle) {
    OffscreenContext* offscreen = static_cast<OffscreenContext*>(handle);
    offscreen->previousDisplay = eglGetCurrentDisplay();
    offscreen->previousDraw = eglGetCurrentSurface(EGL_DRAW);
    offscreen->previousRead = eglGetCurrentSurface(EGL_READ);
    offscreen->previousContext = eglGetCurrentContext();
    // libglvnd refuses an EGL context while a GLX one (a window's viewer) is current.
    offscreen->glxContext = glXGetCurrentContext();
    if (offscreen->glxContext != nullptr) {
        offscreen->glxDisplay = glXGetCurrentDisplay();
        offscreen->glxDrawable = glXGetCurrentDrawable();
        glXMakeCurrent(offscreen->glxDisplay, None, nullptr);
    }
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(eglDisplay, offscreen->surface, offscreen->surface, offscreen->context) ? TRUE
                                                                                                  : FALSE;
}

void reinstatePrevious(void* handle) {
    OffscreenContext* offscreen = static_cast<OffscreenContext*>(handle);
    // EGL is dealt with first: either the earlier EGL context returns or ours is released, so that
    // it is no longer in the way when the GLX context is put back.
    if (offscreen->previousContext != EGL_NO_CONTEXT)
        eglMakeCurrent(offscreen->previousDisplay, offscreen->previousDraw, offscreen->previousRead,
                       offscreen->previousContext);
    else
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (offscreen->glxContext != nullptr) {
        glXMakeCurrent(offscreen->glxDisplay, offscreen->glxDrawable, offscreen->glxContext);
        // Forgotten once restored, so a second call does not make the window's context current
        // again.
        offscreen->glxContext = nullptr;
    }
}

void destroyContext(void* handle) {
    OffscreenContext* offscreen = static_cast<OffscreenContext*>(handle);
    // EGL puts off destroying a context that is still current, so it is released first.
    if (eglGetCurrentContext() == offscreen->context)
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(eglDisplay, offscreen->surface);
    eglDestroyContext(eglDisplay, offscreen->context);
    // The object was built by placement new in memory from calloc, so it needs an explicit
    // destructor call and free, not delete.
    offscreen->~OffscreenContext();
    std::free(handle);
}

cc_glglue_offscreen_cb_functions eglFunctions = {createContext, makeCurrent, reinstatePrevious,
                                                 destroyContext};

// Coin asks GLX whether its current context renders directly; with an EGL
// context it finds none and warns on every new context. Only that warning goes.
void filterWarnings(const cc_debugerror* error, void*) {
    const cc_string* text = cc_error_get_debug_string(&error->super);
    // The warning is recognised by the function name in its text; other messages go to the earlier
    // handler with that handler's own data, or to Coin's default if there was none.
    if (text != nullptr && std::strstr(cc_string_get_text(text), "glxglue_isdirect") != nullptr) return;
    if (previousWarningHandler != nullptr)
        previousWarningHandler(error, previousWarningData);
    else
        cc_error_default_handler_cb(&error->super, nullptr);
}

bool openDisplay(std::string* error) {
    // An earlier success is reused, also when the callbacks were removed and are installed again.
    if (eglDisplay != EGL_NO_DISPLAY) return true;
    // The function belongs to an EGL extension, so it is looked up at run time and may be missing.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        *error = "EGL offers no platform displays (eglGetPlatformDisplayEXT missing)";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *error = "Mesa's surfaceless EGL platform is not available (package libegl-mesa0)";
        return false;
    }
    // Pairs of name and value, closed by EGL_NONE. The sizes are minimums: a configuration with
    // more depth bits than 24 also matches.
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_DEPTH_SIZE,
                             24,
                             EGL_NONE};
    EGLint found = 0;
    // eglChooseConfig can succeed and still match nothing, hence the check of found as well.
    if (!eglChooseConfig(display, wanted, &eglConfig, 1, &found) || found < 1) {
        // The display is closed and eglDisplay stays unset, so a later call starts from the
        // beginning.
        eglTerminate(display);
        *error = "EGL has no off-screen RGB configuration with a depth buffer for desktop OpenGL";
        return false;
    }
    eglDisplay = display;  // kept for the life of the process
    return true;
}

}  // namespace

bool installEglOffscreen(std::string* error) {
    // More than a shortcut: a second pass would save filterWarnings as the previous handler, and
    // it would then forward to itself without end.
    if (installed) return true;
    // openDisplay writes its reason unconditionally, while the caller here may pass null.
    std::string reason;
    if (!openDisplay(&reason)) {
        if (error != nullptr) *error = reason;
        return false;
    }
    cc_glglue_context_set_offscreen_cb_functions(&eglFunctions);
    previousWarningHandler = cc_debugerror_get_handler(&previousWarningData);
    cc_debugerror_set_handler_callback(filterWarnings, nullptr);
    installed = true;
    return true;
}

void removeEglOffscreen() {
    // Without an install there is no saved handler, and going on would replace Coin's handler with
    // null.
    if (!installed) return;
    cc_glglue_context_set_offscreen_cb_functions(nullptr);
    cc_debugerror_set_handler_callback(previousWarningHandler, previousWarningData);
    installed = false;
}
