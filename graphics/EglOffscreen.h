#pragma once

#include <string>

// Gives Coin's off-screen renderer OpenGL contexts of its own, made with Mesa's
// surfaceless EGL platform: Coin's built-in way goes through an X display (GLX),
// which a batch machine lacks and which renders black under Xvfb.
//
// True when the contexts can be made; otherwise false and a one-line reason.
// Installing twice is harmless.
bool installEglOffscreen(std::string* error);

// Gives Coin back its built-in way.
void removeEglOffscreen();
