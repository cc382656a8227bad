// Forms: a PopupWindow holding input fields (one-line texts, yes/no toggles,
// radio choices).  The owner writes the labels, adds each field where its
// label ends, and runs the form.  Enter on the last field accepts and every
// field stores its value into the caller's variable; Esc cancels and stores
// nothing.  The variables belong to the caller and must outlive the run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/tui/collref.h"
#include "reader/tui/key_table.h"
#include "reader/tui/window.h"

namespace quib {

class Form;

// The base of every field.  Fields are RefObjects so the form can hold them
// in a RefList; make them on the heap (makeRef) and hand them to addField.
class FormField : public RefObject {
  public:
    FormField(int column, int row) : column_(column), row_(row) {}

    // Acts on one key; sets done when the key ends the editing of the field.
    virtual void handleKey(KeyCode key) = 0;
    virtual void drawField(Form& form, bool active) = 0;
    // The field's own key loop; returns the key that left the field.
    virtual KeyCode edit(Form& form) = 0;
    virtual void loadValue() = 0;
    virtual void storeValue() = 0;
    // Called when the form starts.
    virtual void start() {}

    int column() const { return column_; }
    int row() const { return row_; }
    bool isDone() const { return done_; }

  protected:
    int column_;
    int row_;
    bool done_ = false;
};

// A one-line text shown in a fixed width and scrolled sideways.  While fresh
// (from the start of the form until the user moves right or edits), the
// first character typed replaces the whole text.  Typing stops at
// maximum - 1 characters; a loaded text may hold maximum.
class TextField : public FormField {
  public:
    // A maximum of 0 or less becomes the width; a width larger than the
    // maximum becomes the maximum, and it is at most 135.
    TextField(std::string& variable, int column, int row, int width, int maximum);

    void handleKey(KeyCode key) override;
    void drawField(Form& form, bool active) override;
    KeyCode edit(Form& form) override;
    void loadValue() override;
    void storeValue() override;
    void start() override { fresh_ = true; }

    const std::string& text() const { return text_; }
    int cursor() const { return cursor_; }
    int scroll() const { return scroll_; }
    int width() const { return width_; }
    int maximum() const { return maximum_; }
    // For derived fields that put text in (a picked folder or address):
    // replaces the text, cut to the maximum, with the cursor after it.
    void setText(std::string_view text);
    // Inserts at the cursor as far as the maximum allows.
    void insertText(std::string_view text);
    void moveCursorToEnd();

  private:
    static std::span<const KeyBinding<TextField>> keys();
    void cursorLeft();
    void cursorRight();
    void cursorHome();
    void cursorEnd();
    void deleteLeft();
    void deleteAtCursor();
    void deleteToEnd();
    void finish() { done_ = true; }
    void nothing() {}
    void draw(Form& form);

    std::string& variable_;
    std::string text_;
    int width_;
    int maximum_;
    int scroll_ = 0;
    int cursor_ = 0;
    bool fresh_ = false;
};

// A toggle shown as "Yes" or "No ".  Y or N answers and leaves the field as
// Enter would.
class YesNoField : public FormField {
  public:
    YesNoField(bool& variable, int column, int row);

    void handleKey(KeyCode key) override;
    void drawField(Form& form, bool active) override;
    KeyCode edit(Form& form) override;
    void loadValue() override { value_ = variable_; }
    void storeValue() override { variable_ = value_; }

    bool value() const { return value_; }

  private:
    bool& variable_;
    bool value_;
};

// A group of choices, one per row, the chosen one marked "(*)".  The labels
// are not copied and must outlive the field.
class RadioField : public FormField {
  public:
    RadioField(int& variable, int column, int row, std::span<const std::string_view> labels);

    void handleKey(KeyCode key) override;
    void drawField(Form& form, bool active) override;
    KeyCode edit(Form& form) override;
    void loadValue() override;
    void storeValue() override { variable_ = choice_; }

    int choice() const { return choice_; }

  private:
    int& variable_;
    std::span<const std::string_view> labels_;
    int choice_ = 0;
};

class Form : public PopupWindow {
  public:
    // An empty title means none; frame may be null.  No fields.
    Form(Window& parent, int x, int y, int width, int height, std::string_view title, const FrameSet* frame);

    // Appends a field the caller made.
    FormField& addField(RefPtr<FormField> field);
    // A TextField or YesNoField at the form's cursor (where the last label ended).
    TextField& addText(std::string& variable, int width, int maximum);
    YesNoField& addYesNo(bool& variable);

    // Runs the form from field `start` (the first when out of range); leaves
    // it shown.  True when accepted; false when cancelled or without fields,
    // and at once, without showing, while the program shuts down
    // (Screen::quitting).
    bool execute(int start);
    // execute, then hide: what the screens call.
    bool ask(int start);

    std::int32_t fieldCount() const { return fields_.itemCount(); }

  private:
    RefList fields_;
};

// The yes/no question box: true only when the user leaves the toggle on
// "Yes" with Enter, or types Y.  Esc means no, and so does a shut-down in
// progress (nothing is shown then).  In speech mode the question takes the
// last row of the parent, without a frame.
bool askYesNo(Window& parent, std::string_view text);

}  // namespace quib
