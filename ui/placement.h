#pragma once

// The moment a top-level window has its place: under a window manager a window is put where the
// manager decides, in a frame whose size only the manager knows, after the program has shown it.

#include <functional>

class QWidget;

// Runs `action` once `window` is on the screen where the window manager placed it, frame and
// all: when its native window is first exposed, which a reparenting manager does only after it
// has framed and placed it. At once when it is exposed already. The action runs inside the
// expose event: one that opens a modal box queues it. Nothing runs when the window goes first.
void whenPlaced(QWidget* window, std::function<void()> action);
