#include "view/platform.hpp"

#include <X11/Xlib.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "host/output.hpp"

namespace {

WinHandlers handlers{};
int window = 0;

void noRedraw() {}
void noSwap() {}
void noFullscreen(bool) {}
void noFocus() {}
void noLeave() {}
// Help and other messages go to the console.
void consoleMessage(const std::string& title, const std::string& text) {
  printLine(title + ":" + text);
}

WinOps ops{noRedraw, noSwap, noFullscreen, noFocus, noLeave, consoleMessage};

void glutRedraw() { glutPostRedisplay(); }
void glutSwap() { glutSwapBuffers(); }
void glutFull(bool on) {
  if (on)
    glutFullScreen();
  else
    glutLeaveFullScreen();
}
void glutFocus() {
  if (window) glutSetWindow(window);
}
void glutLeave() { glutLeaveMainLoop(); }

// Whether the local X server of display `name` (":<n>" or "unix:<n>", with
// an optional screen) has its socket in place.
bool serverListening(const char* name) {
  std::string n = name;
  if (n.rfind("unix:", 0) == 0) n.erase(0, 4);
  if (n.empty() || n[0] != ':') return false;
  const size_t dot = n.find('.');
  const std::string number = n.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  struct stat st;
  return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void onTimer(int) {
  if (handlers.tick) handlers.tick();
  glutTimerFunc(10, onTimer, 0);
}
void onDisplay() {
  if (handlers.draw) handlers.draw();
  glFlush();
}
void onKey(unsigned char k, int, int) {
  if (handlers.key) handlers.key(k == '\r' || k == '\n' ? static_cast<int>(kKeyEnter) : k);
}
void onSpecial(int k, int, int) {
  int key = 0;
  if (k >= GLUT_KEY_F1 && k <= GLUT_KEY_F12) key = kKeyF1 + (k - GLUT_KEY_F1);
  switch (k) {
    case GLUT_KEY_PAGE_UP: key = kKeyPageUp; break;
    case GLUT_KEY_PAGE_DOWN: key = kKeyPageDown; break;
    case GLUT_KEY_UP: key = kKeyUp; break;
    case GLUT_KEY_DOWN: key = kKeyDown; break;
    case GLUT_KEY_LEFT: key = kKeyLeft; break;
    case GLUT_KEY_RIGHT: key = kKeyRight; break;
    case GLUT_KEY_HOME: key = kKeyHome; break;
    case GLUT_KEY_END: key = kKeyEnd; break;
    default: break;
  }
  if (key && handlers.key) handlers.key(key);
}
void onReshape(int w, int h) {
  if (handlers.resize) handlers.resize(w, h);
}

}  // namespace

WinOps& winOps() { return ops; }

bool winOpen(int w, int h, bool doubleBuffer, const WinHandlers& hs, std::string& why) {
  // freeglut ends the process when it cannot open its display: ask first.
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    why = "the window needs a display, and DISPLAY is not set";
    return false;
  }
  // An X server resets when its last client leaves, and a connection that
  // arrives during the reset is dropped. So the test connection stays open
  // until freeglut holds its own (this process never leaves the server
  // without a client), and a test connection dropped by the reset after
  // another program's exit is tried again while the server still listens.
  Display* d = XOpenDisplay(name);
  for (int tries = 0; !d && tries < 20 && serverListening(name); ++tries) {
    usleep(50000);
    d = XOpenDisplay(name);
  }
  if (!d) {
    why = std::string("the window needs a display, and display \"") + name + "\" cannot be opened";
    return false;
  }
  handlers = hs;
  int argc = 1;
  char arg0[] = "vorl";
  char* argv[] = {arg0, nullptr};
  glutInit(&argc, argv);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DEPTH | (doubleBuffer ? GLUT_DOUBLE : GLUT_SINGLE));
  glutInitWindowSize(w, h);
  window = glutCreateWindow("Vorlgraf");
  XCloseDisplay(d);
  if (window <= 0) {
    why = "the window could not be created";
    return false;
  }
  glutDisplayFunc(onDisplay);
  glutKeyboardFunc(onKey);
  glutSpecialFunc(onSpecial);
  glutReshapeFunc(onReshape);
  ops = WinOps{glutRedraw, glutSwap, glutFull, glutFocus, glutLeave, consoleMessage};
  if (handlers.map) handlers.map();
  glutTimerFunc(10, onTimer, 0);
  return true;
}

void winMainLoop() {
  glutMainLoop();
  ops = WinOps{noRedraw, noSwap, noFullscreen, noFocus, noLeave, consoleMessage};
  window = 0;
}
