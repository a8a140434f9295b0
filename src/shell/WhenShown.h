#pragma once

#include <functional>

class QWidget;

// Runs `action` from the event loop once `window` has been shown (at once,
// through the event loop, when it already is). For what must not come
// before the window: a message shown while the splash window is still up
// would sit behind it, with the program seemingly stuck.
void whenShown(QWidget *window, std::function<void()> action);

// Runs `action` from the event loop once `window` has painted for the first
// time after this call.
void afterFirstPaint(QWidget *window, std::function<void()> action);
