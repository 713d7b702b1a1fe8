#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "window/form1.h"

namespace {

constexpr const char* usage =
    "Usage: tessavon [--help | --version]\n"
    "\n"
    "Opens the window that finds the coordinates of Chinese towns by name or pinyin:\n"
    "type a place name, or its beginning, and the places whose names begin with it\n"
    "are listed with their latitude and longitude. Qt's own options (-platform,\n"
    "-style...) are passed on. On the command line, diming does the same.\n";

// Whether a window can be opened at all: a display, or a platform chosen
// on purpose (-platform, QT_QPA_PLATFORM).
bool hasdisplay(int argc, char* argv[]) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform") return true;
  }
  return false;
}

// Writes text to standard output; false when it cannot be written.
bool print(const char* text) { return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0; }

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return print(usage) ? 0 : 2;
    if (argument == "--version") return print("tessavon " TESSAVON_VERSION "\n") ? 0 : 2;
  }
  if (!hasdisplay(argc, argv)) {
    std::fputs("tessavon: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
               "diming looks places up on the command line\n",
               stderr);
    return 2;
  }
  QApplication app(argc, argv);
  // Qt's own menus and dialogs in Chinese where the locale is.
  const auto translations = tessavon::loadqttranslations(QLocale::system());
  // The desktop entry, whose icon the desktop shows for the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("tessavon"));
  tessavon::Form1 form;
  form.start();
  return app.exec();
}
