#pragma once
// The window toolkit as the window mode uses it: one window with a GL
// canvas, a 10 ms timer, keys, full screen, a redraw on request. The real one
// is freeglut; tests install their own table.
#include <string>

// Keys, as the window's key handler sees them.
enum WinKey : int {
  kKeySpace = ' ',
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeyF1 = 1001, kKeyF2, kKeyF3, kKeyF4, kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10, kKeyF11, kKeyF12,
  kKeyPageUp = 1101, kKeyPageDown, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyHome, kKeyEnd,
};

struct WinOps {
  void (*redraw)();                  // asks for one redraw (runs later)
  void (*swap)();                    // shows the back buffer (double buffering)
  void (*fullscreen)(bool on);       // switches full screen
  void (*focus)();                   // gives the canvas the keyboard focus
  void (*leave)();                   // ends the main loop
  void (*message)(const std::string& title, const std::string& text);
};

// The operations in force (the window's, or a test's).
WinOps& winOps();

// Callbacks of the window.
struct WinHandlers {
  void (*tick)();              // every 10 ms
  void (*draw)();              // a redraw
  void (*key)(int key);        // a key (WinKey or a character)
  void (*resize)(int w, int h);
  void (*map)();               // the canvas exists
};

// Opens the window ("Vorlgraf", w x h, with a depth buffer, single or double
// buffered) and installs the freeglut operations. False, with why, when there
// is no display to open it on; nothing else is touched then.
bool winOpen(int w, int h, bool doubleBuffer, const WinHandlers& handlers, std::string& why);

// Runs the toolkit's main loop until the window is closed or leave() is
// called.
void winMainLoop();
