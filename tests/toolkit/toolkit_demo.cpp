// A small program of the text toolkit on the real terminal, for the
// end-to-end tests: a list of 60 items with the key help line, and keys
// that open the toolkit's other windows over it.
// Every other key goes to the list, so typed letters find lines.
//   F1      the help viewer on quib.hlp ($QUIB first, then the data directory)
//   F2      a menu; its items write what they did on the last-but-one row
//   F3      askYesNo; the answer is written there too
//   F4      a prompt form with one text field
//   F5      the error box       F6  the notice box
//   Enter   writes the chosen line;  Esc ends
//   toolkit_demo <data directory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/tui/form.h"
#include "reader/tui/list_window.h"
#include "reader/tui/menu.h"
#include "reader/tui/message_box.h"
#include "reader/tui/pager.h"
#include "reader/tui/tui.h"

namespace {

struct Item : quib::RefObject {
    explicit Item(int n) : number(n) {}
    std::string_view lineText(quib::LineBuffer& buffer) const override {
        return buffer.format("%-34.34s%4d", ("group." + std::to_string(number)).c_str(), number * 3);
    }
    int number;
};

void say(quib::RootWindow& root, const std::string& text) {
    root.setRole(quib::PaletteRole::WindowText);
    root.moveTo(0, root.height() - 2).clearToEnd();
    root.putString(text);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataDir = argc > 1 ? argv[1] : "";
    const char* quibDir = std::getenv("QUIB");
    std::string error;
    std::unique_ptr<quib::TerminalBackend> term = quib::openTerminal(&error);
    if (!term) {
        std::fprintf(stderr, "toolkit_demo: %s\n", error.c_str());
        return 1;
    }
    {
        quib::Screen screen(*term);
        quib::Palette palette = quib::Palette::forScreen(screen.isColour());
        quib::RootWindow root(screen, palette);
        quib::MessageWindow messages(root);
        root.setRole(quib::PaletteRole::WindowText);
        root.clear();

        quib::RefArray items;
        for (int i = 0; i < 60; ++i) items.addItem(*new Item(i));
        quib::ListWindow list(root, 1, 1, 40, root.height() - 4, items);
        list.setTitle(" Newsgroup                        Unread ");
        quib::KeyHelpLine help(root);
        help.draw("~Enter~-Choose  ~F2~-Menu  ~F3~-Ask  ~F4~-Prompt", "~Esc~-Quit");
        list.show();
        list.home();

        std::string folder = "INBOX";
        for (bool running = true; running;) {
            quib::KeyCode key = screen.readKey();
            switch (key) {
                case quib::KeyCode::F1:
                    showHelp(root, "quib.hlp", quibDir ? quibDir : "", dataDir);
                    break;
                case quib::KeyCode::Enter:
                    say(root, "chose " + std::to_string(static_cast<Item&>(list.current()).number));
                    break;
                case quib::KeyCode::Esc:
                    running = false;
                    break;
                case quib::KeyCode::F2: {
                    std::vector<quib::MenuItemDef> defs = {
                        {"~Edit", [&](quib::Menu&) { say(root, "edit"); }},
                        {"~Send",
                         [&](quib::Menu& m) {
                             say(root, "send");
                             m.closeMenu();
                         }},
                    };
                    quib::Menu menu(root, 1, 1, defs);
                    menu.run();
                    break;
                }
                case quib::KeyCode::F3:
                    say(root, quib::askYesNo(root, "Delete folder?") ? "yes" : "no");
                    break;
                case quib::KeyCode::F4: {
                    quib::Form form(root, -1, -1, 40, 3, {}, &quib::kSingleFrame);
                    form.show();
                    form.moveTo(1, 1).putString("Save to folder: ");
                    form.addText(folder, form.width() - form.cursorX(), 33);
                    say(root, form.ask(0) ? "folder " + folder : "cancelled");
                    break;
                }
                case quib::KeyCode::F5:
                    quib::reportError(messages, "Cannot write file %s", "/demo/letter");
                    break;
                case quib::KeyCode::F6:
                    quib::notify(root, "Folder is empty");
                    break;
                default:
                    (void)list.handleKey(key);
                    break;
            }
        }
        list.hide();
        help.hide();
        root.moveTo(0, root.height() - 1);
    }
    term.reset();
    return 0;
}
