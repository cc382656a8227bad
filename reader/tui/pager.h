// The viewer for a text file on disk: a framed window showing as many lines
// as fit, scrolling by lines, pages and 8 columns sideways, with the
// percentage of the file above the last visible line on the bottom frame.
// It never loads the file (see PagerFile), so files of any size are shown
// with the same small memory.  The reader shows its help texts with it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/tui/key_table.h"
#include "reader/tui/pager_file.h"
#include "reader/tui/window.h"

namespace quib {

class Pager : public PopupWindow {
  public:
    Pager(Window& parent, int x, int y, int width, int height);

    // False when the file cannot be opened (nothing else changes).
    bool openFile(const std::string& path);
    void closeFile() { file_.close(); }
    // Shows the window and the file, handles keys until Esc, hides it;
    // nothing while the program shuts down.
    void run();
    // Acts on a key of the pager's table and redraws; returns the key when
    // it has no use for it.
    virtual std::optional<KeyCode> handleKey(KeyCode key);
    void draw();

    const PagerFile& file() const { return file_; }

  private:
    static std::span<const KeyBinding<Pager>> keys();
    void lineDown() { file_.forward(1); }
    void lineUp() { file_.back(1); }
    void pageDown() { file_.forward(height()); }
    void pageUp() { file_.back(height()); }
    void right() { file_.right(); }
    void home() { file_.home(); }
    void end() { file_.end(height()); }

    PagerFile file_;
    std::vector<std::string> rows_;
};

// The help viewer: shows `fileName` ("quib.hlp" or "mail.hlp") from
// quibDir (the news database directory, $QUIB) when it is there, else from
// dataDir (the installed data directory), in a pager covering parent.  A
// help file found in neither place shows nothing.
void showHelp(Window& parent, std::string_view fileName, std::string_view quibDir, std::string_view dataDir);

// The path showHelp opens: the first of quibDir/fileName and
// dataDir/fileName that is a readable file, else empty.
std::string findHelpFile(std::string_view fileName, std::string_view quibDir, std::string_view dataDir);

}  // namespace quib
