// A small program that draws through the text toolkit on the real
// terminal, for the end-to-end tests: a framed window with a title, the
// key help line, and the code of every key typed ("key 315") on row 5.
// The cursor is hidden while it waits, so a test can see it come back.
// 'q' ends it normally; 'x' writes two lines on standard error and exits
// with status 3 while the screen is up, like a fatal error; 'c' hands the terminal to the shell command
// in PROBE_CHILD and takes it back.  SIGHUP and SIGTERM end it as quib
// ends: the loop is left, the terminal closed, then it ends by the signal.
//   tui_probe [-h N] [-cp 850]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reader/tui/tui.h"

int main(int argc, char** argv) {
    int rows = 0;
    quib::CodePage page = quib::CodePage::Cp437;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-h") == 0) rows = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-cp") == 0 && std::strcmp(argv[i + 1], "850") == 0)
            page = quib::CodePage::Cp850;
    }
    std::string error;
    std::unique_ptr<quib::TerminalBackend> term = quib::openTerminal(&error);
    if (!term) {
        std::fprintf(stderr, "tui_probe: %s\n", error.c_str());
        return 1;
    }
    {
        quib::Screen screen(*term);
        screen.setCodePage(page);
        quib::Palette palette = quib::Palette::forScreen(screen.isColour());
        quib::RootWindow root(screen, palette);
        root.limitRows(rows);
        root.setRole(quib::PaletteRole::WindowText);
        root.clear();
        root.moveTo(2, 1).putString(screen.isColour() ? "colour" : "mono");
        quib::PopupWindow box(root, 40, 2, 20, 3, &quib::kSingleFrame);
        box.setRoles(quib::PaletteRole::ListBorder, quib::PaletteRole::ListTitle);
        box.setRole(quib::PaletteRole::ListText);
        box.setTitle(" Probe ");
        box.show();
        box.moveTo(1, 1).putString("\x82t\x82 \xB0\xDB");  // accented letters and blocks
        box.setPositionRange(0, 99);
        box.setPosition(49);
        quib::KeyHelpLine help(root);
        help.draw("~q~-Quit  ~x~-Fail", "~Esc~-Quit");
        screen.showCursor(false);
        for (;;) {
            quib::KeyCode key = screen.readKey();
            root.setRole(quib::PaletteRole::WindowText);
            root.moveTo(0, 5).clearToEnd();
            root.printf("key %d", quib::keyValue(key));
            if (key == quib::KeyCode('q') || screen.quitting()) break;
            if (key == quib::KeyCode('x')) {
                std::fputs("\nprobe: fatal error\nsecond line\n", stderr);
                std::exit(3);
            }
            if (key == quib::KeyCode('c')) {
                const char* child = std::getenv("PROBE_CHILD");
                screen.suspend();
                int ignored = std::system(child ? child : "true");
                (void)ignored;
                screen.resume();
            }
        }
        help.hide();
        box.hide();
        root.moveTo(0, root.height() - 1);
    }
    term.reset();
    if (int signal = quib::endingSignal()) quib::endBySignal(signal);
    return 0;
}
