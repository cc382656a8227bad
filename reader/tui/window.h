// Windows: rectangles of the screen with their own text cursor, current
// attribute and palette.  The RootWindow covers the usable part of the
// screen and is the parent of every other window; a PopupWindow adds a
// frame, a title, a position indicator and the save-under that makes
// hiding it restore the screen exactly.
//
// Windows are shown and hidden in stack order by their owners (one shown
// over another is hidden first); that is what keeps the saved cells right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/tui/palette.h"
#include "reader/tui/screen.h"

namespace quib {

// Box characters of the display code page, in this order.
struct FrameSet {
    std::uint8_t top, bottom, left, right;
    std::uint8_t topLeft, topRight, bottomLeft, bottomRight;
};

// The single-line box; the one frame the reader uses.
inline constexpr FrameSet kSingleFrame = {0xC4, 0xC4, 0xB3, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};

class Window {
  public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window() = default;

    // Coordinates below are relative to the text area unless said otherwise.

    // Sets the window cursor and moves the screen cursor there (clamped to
    // the screen, not to the window).
    Window& moveTo(int x, int y);
    // Blanks every row of the text area in the current attribute, then
    // moveTo(0, 0).
    Window& clear();
    // Blanks from the window cursor to the right edge of the text area; no
    // cursor moves.
    Window& clearToEnd();
    // count copies at the window cursor, cut at the right edge of the text
    // area; the cursor column advances by the number written.
    Window& putChars(std::uint8_t ch, int count);
    Window& putChar(std::uint8_t ch) { return putChars(ch, 1); }
    // The text at the window cursor, cut only at the right edge of the
    // screen: callers keep texts within the window.  The cursor column
    // advances by the length, but not past the width.
    Window& putString(std::string_view text);
    // Formatted into at most 127 characters, then putString.
    Window& printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Window& setCursorVisible(bool on);
    Window& beep();

    // Text area in screen coordinates, inclusive.
    int left() const { return left_; }
    int top() const { return top_; }
    int right() const { return right_; }
    int bottom() const { return bottom_; }
    int width() const { return right_ - left_ + 1; }
    int height() const { return bottom_ - top_ + 1; }
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }

    std::uint8_t attribute() const { return attribute_; }
    void setAttribute(std::uint8_t attr) { attribute_ = attr; }
    // The current attribute from a palette role.
    void setRole(PaletteRole role) { attribute_ = (*palette_)[role]; }
    const Palette& palette() const { return *palette_; }
    Window* parent() const { return parent_; }
    Screen& screen() const { return *screen_; }

  protected:
    Window(Screen& screen, const Palette& palette, Window* parent);
    void setTextArea(int left, int top, int right, int bottom);

  private:
    Screen* screen_;
    const Palette* palette_;  // not owned; changes to it show in later writes
    Window* parent_;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    int cursorX_ = 0, cursorY_ = 0;
    std::uint8_t attribute_;
};

// The unframed window over the usable rectangle of the screen.  It turns
// bright backgrounds on while it lives.  Never shown or hidden: its writes
// go straight to the screen.
class RootWindow final : public Window {
  public:
    // The palette is the one in use for the program's life; the
    // configuration may still change its entries.
    RootWindow(Screen& screen, const Palette& palette);
    ~RootWindow() override;

    // Option -h: n > 0 keeps the top n rows, n < 0 the bottom -n rows;
    // ignored when n is 0 or |n| is not smaller than the screen's rows.
    // Call before anything is drawn.
    void limitRows(int n);

    // Whether KeyHelpLines are drawn (configuration key `message`).
    void setKeyHelpShown(bool on) { keyHelpShown_ = on; }
    bool keyHelpShown() const { return keyHelpShown_; }

  private:
    bool keyHelpShown_ = true;
};

class PopupWindow : public Window {
  public:
    // x, y place the text area within the parent's text area; -1 centres.
    // The window (frame included) is moved, then shrunk, to fit into the
    // parent.  `frame` is not owned and may be null (no frame).  Does not
    // draw.
    PopupWindow(Window& parent, int x, int y, int width, int height, const FrameSet* frame);
    // Hides the window (as PopupWindow::hide; a subclass that overrides
    // hide calls its own in its destructor).
    ~PopupWindow() override;

    // Saves what lies beneath (when save-under is on), draws the frame and
    // title, clears the text area and shows the cursor.  Nothing when shown.
    virtual void show();
    // Puts the cursor visibility back, restores the saved cells and the
    // screen cursor.  Nothing when not shown.
    virtual void hide();
    bool isShown() const { return shown_; }

    // Keeps at most width characters; empty means no title.  Drawn with
    // the frame, so it shows at the next show().
    void setTitle(std::string_view title);
    const std::string& title() const { return title_; }

    // The indicator on the bottom frame line: the range is set by the
    // owner, setPosition stores the current value and draws "%3ld%%" of
    // it (four blanks for an empty range).
    void setPositionRange(long first, long last);
    void setPosition(long current);

    void setRoles(PaletteRole border, PaletteRole title);
    // Off: show draws over the screen and hide leaves it.
    void setSaveUnder(bool on) { saveUnder_ = on; }
    const FrameSet* frame() const { return frame_; }

  protected:
    void drawFrame();
    void drawIndicator();
    PaletteRole borderRole() const { return borderRole_; }
    PaletteRole titleRole() const { return titleRole_; }

  private:
    int frameWidth() const { return frame_ ? 1 : 0; }

    const FrameSet* frame_;
    bool shown_ = false;
    bool saveUnder_ = true;
    std::vector<Cell> savedCells_;
    std::string title_;
    PaletteRole borderRole_ = PaletteRole::WindowBorder;
    PaletteRole titleRole_ = PaletteRole::WindowTitle;
    Point savedCursor_;
    bool savedCursorVisible_ = true;
    long indicatorFirst_ = 0;
    long indicatorLast_ = -1;
    long indicatorCurrent_ = 0;
};

}  // namespace quib
