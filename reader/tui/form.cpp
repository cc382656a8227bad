// Forms and their fields.
#include "reader/tui/form.h"

#include <algorithm>

namespace quib {

namespace {

// Caps the on-screen width of a TextField, whatever width and maximum are asked for. A width of
// 200 with a maximum of 300 becomes 135 columns, and the text scrolls within them.
constexpr int kMaxFieldWidth = 135;

}  // namespace

// --- TextField --------------------------------------------------------------

std::span<const KeyBinding<TextField>> TextField::keys() {
    // dispatchKey looks the key up here and calls the bound member. Every key that leaves the
    // field maps to finish, which sets done_; edit then hands that key to Form::execute, which
    // picks the next field. Ctrl+G is bound to nothing so that it is used up here and never
    // reaches the character insert in handleKey.
    static const KeyBinding<TextField> table[] = {
        {KeyCode::Left, &TextField::cursorLeft},      {KeyCode::CtrlB, &TextField::cursorLeft},
        {KeyCode::Right, &TextField::cursorRight},    {KeyCode::CtrlF, &TextField::cursorRight},
        {KeyCode::Home, &TextField::cursorHome},      {KeyCode::End, &TextField::cursorEnd},
        {KeyCode::Backspace, &TextField::deleteLeft}, {KeyCode::Del, &TextField::deleteAtCursor},
        {KeyCode::CtrlEnd, &TextField::deleteToEnd},  {KeyCode::Tab, &TextField::finish},
        {KeyCode::Enter, &TextField::finish},         {KeyCode::CtrlN, &TextField::finish},
        {KeyCode::CtrlP, &TextField::finish},         {KeyCode::Esc, &TextField::finish},
        {KeyCode::ShiftTab, &TextField::finish},      {KeyCode::Up, &TextField::finish},
        {KeyCode::Down, &TextField::finish},          {KeyCode::CtrlG, &TextField::nothing},
    };
    // The table is a function-local static, built on the first call and shared by every TextField.
    return table;
}

// Worked examples: width 20 with maximum 0 gives maximum 20 and width 20. Width 40 with maximum 33
// gives width 33. Width 20 with maximum 127 keeps width 20.
TextField::TextField(std::string& variable, int column, int row, int width, int maximum)
    : FormField(column, row), variable_(variable) {
    if (maximum <= 0) maximum = width;
    maximum_ = std::max(maximum, 1);
    width_ = std::clamp(width, 1, std::min(maximum_, kMaxFieldWidth));
}

// Unlike the moves to the right, this leaves fresh_ set, so after Left or Home the first typed
// character still replaces the whole text.
void TextField::cursorLeft() {
    if (cursor_ > 0) --cursor_;
}

// fresh_ is cleared even when the cursor is already at the end.
void TextField::cursorRight() {
    if (cursor_ < int(text_.size())) ++cursor_;
    fresh_ = false;
}

void TextField::cursorHome() { cursor_ = 0; }

// For a loaded text that holds the full maximum, this puts the cursor at maximum. The clamp in
// edit pulls it back to maximum - 1 before drawing, so a 10-character text with maximum 10 ends
// with the cursor at 9.
void TextField::cursorEnd() {
    cursor_ = int(text_.size());
    fresh_ = false;
}

// At position 0 nothing is erased, but fresh_ is still cleared. Backspace at 0 followed by typing
// "x" therefore inserts the x in front of the text rather than replacing it.
void TextField::deleteLeft() {
    if (cursor_ > 0) {
        text_.erase(std::size_t(cursor_ - 1), 1);
        --cursor_;
    }
    fresh_ = false;
}

void TextField::deleteAtCursor() {
    if (cursor_ < int(text_.size())) text_.erase(std::size_t(cursor_), 1);
    fresh_ = false;
}

// Taking the minimum keeps the erase position within the string, because std::string::erase throws
// when the position is past size().
void TextField::deleteToEnd() {
    text_.erase(std::size_t(std::min(cursor_, int(text_.size()))));
    fresh_ = false;
}

// Keys from the table come first. Any other key whose keyValue lies in 0..255 is inserted as a
// character, including control codes. Extended keys such as F3 fall outside that range and are
// dropped.
void TextField::handleKey(KeyCode key) {
    if (dispatchKey<TextField>(*this, keys(), key)) return;
    int code = keyValue(key);
    if (code < 0 || code >= 256) return;
    // The fresh reset happens before the length check, so a loaded text already at the limit is
    // still replaced by the first typed character.
    if (fresh_) {
        text_.clear();
        cursor_ = 0;
        scroll_ = 0;
        fresh_ = false;
    }
    // Typing stops one short of the maximum. With maximum 33, forty typed 'a' keys leave 32.
    if (int(text_.size()) >= maximum_ - 1) return;
    cursor_ = std::min(cursor_, int(text_.size()));
    text_.insert(std::size_t(cursor_), 1, char(code));
    ++cursor_;
}

// Keeps the cursor inside the visible window [scroll_, scroll_ + width_). With a 30-character
// text, width 20 and the cursor at 30, scroll_ becomes 30 - 20 + 1 = 11. The field then shows
// characters 11..29 plus one blank, and the cursor sits in screen column 19.
void TextField::draw(Form& form) {
    if (cursor_ < scroll_) scroll_ = cursor_;
    if (cursor_ >= scroll_ + width_) scroll_ = cursor_ - width_ + 1;
    // When scroll_ lies at or past the end of the text, shown stays empty and the whole width is
    // drawn as blanks.
    std::string_view shown;
    if (std::size_t(scroll_) < text_.size())
        shown = std::string_view(text_).substr(std::size_t(scroll_), std::size_t(width_));
    // The trailing blanks overwrite what a longer, earlier text left on screen.
    form.moveTo(column_, row_).putString(shown).putChars(' ', width_ - int(shown.size()));
}

// Restores the FormText role so that labels the caller writes later are not drawn in field
// colours.
void TextField::drawField(Form& form, bool active) {
    form.setRole(active ? PaletteRole::FormActive : PaletteRole::FormInactive);
    draw(form);
    form.setRole(PaletteRole::FormText);
}

// The loop runs at least once because done_ is reset first. Each pass clamps the cursor to the
// text end and to maximum - 1, which draw's scrolling relies on. It then places the screen cursor
// at column_ + cursor_ - scroll_. The returned key is the one that set done_.
KeyCode TextField::edit(Form& form) {
    done_ = false;
    KeyCode key = KeyCode::Esc;
    while (!done_) {
        cursor_ = std::clamp(cursor_, 0, std::min(int(text_.size()), maximum_ - 1));
        form.setRole(PaletteRole::FormActive);
        draw(form);
        form.moveTo(column_ + cursor_ - scroll_, row_);
        form.setCursorVisible(true);
        key = form.screen().readKey();
        handleKey(key);
    }
    // On leaving, the field is redrawn in the inactive role.
    drawField(form, false);
    return key;
}

// Takes at most maximum characters of the caller's string. fresh_ is left alone here because
// execute calls start() after loadValue, and start() sets it.
void TextField::loadValue() {
    text_.assign(variable_, 0, std::size_t(maximum_));
    cursor_ = 0;
    scroll_ = 0;
}

// Form::execute calls this only when the form is accepted, so cancelling never touches the
// caller's string.
void TextField::storeValue() { variable_ = text_; }

// Clearing fresh_ makes the next typed character append at the cursor rather than wipe the text
// that was just set.
void TextField::setText(std::string_view text) {
    text_.assign(text.substr(0, std::size_t(maximum_)));
    cursor_ = int(text_.size());
    fresh_ = false;
}

// Unlike typing, this may fill the text up to maximum itself. With maximum 33 and 30 characters
// present, inserting "abcdef" adds only "abc".
void TextField::insertText(std::string_view text) {
    cursor_ = std::min(cursor_, int(text_.size()));
    std::size_t room = std::size_t(maximum_) > text_.size() ? std::size_t(maximum_) - text_.size() : 0;
    text = text.substr(0, room);
    text_.insert(std::size_t(cursor_), text);
    cursor_ += int(text.size());
    fresh_ = false;
}

// This goes through cursorEnd, so it also clears fresh_.
void TextField::moveCursorToEnd() { cursorEnd(); }

// --- YesNoField -------------------------------------------------------------

YesNoField::YesNoField(bool& variable, int column, int row)
    : FormField(column, row), variable_(variable), value_(variable) {}

namespace {

// Only the literal letters Y and y count as yes; N and n likewise count as no.
bool isYesKey(KeyCode key) { return key == KeyCode('Y') || key == KeyCode('y'); }

bool isNoKey(KeyCode key) { return key == KeyCode('N') || key == KeyCode('n'); }

}  // namespace

// Y or N sets the value and leaves the field at once. Space toggles and stays in the field. The
// leaving keys finish without changing the value, and every other key is ignored.
void YesNoField::handleKey(KeyCode key) {
    if (isYesKey(key) || isNoKey(key)) {
        value_ = isYesKey(key);
        done_ = true;
        return;
    }
    switch (key) {
        case KeyCode::Space:
            value_ = !value_;
            return;
        case KeyCode::Tab:
        case KeyCode::Enter:
        case KeyCode::CtrlN:
        case KeyCode::CtrlP:
        case KeyCode::Esc:
        case KeyCode::ShiftTab:
        case KeyCode::Up:
        case KeyCode::Down:
            done_ = true;
            return;
        default:
            return;
    }
}

// "No " carries a trailing blank so that it fully covers the three cells of an earlier "Yes".
void YesNoField::drawField(Form& form, bool active) {
    form.setRole(active ? PaletteRole::FormActive : PaletteRole::FormInactive);
    form.moveTo(column_, row_).putString(value_ ? "Yes" : "No ");
    form.setRole(PaletteRole::FormText);
}

// The cursor rests on the field's first cell. Y and N are turned into Enter, so execute moves on
// or, on the last field, accepts; answering N therefore also accepts the form and stores false.
KeyCode YesNoField::edit(Form& form) {
    done_ = false;
    KeyCode key = KeyCode::Esc;
    while (!done_) {
        drawField(form, true);
        form.moveTo(column_, row_);
        form.setCursorVisible(true);
        key = form.screen().readKey();
        handleKey(key);
    }
    drawField(form, false);
    return isYesKey(key) || isNoKey(key) ? KeyCode::Enter : key;
}

// --- RadioField -------------------------------------------------------------

RadioField::RadioField(int& variable, int column, int row, std::span<const std::string_view> labels)
    : FormField(column, row), variable_(variable), labels_(labels) {}

void RadioField::loadValue() {
    int n = int(labels_.size());
    // A stored index outside the choices (an old setting) selects the first.
    choice_ = variable_ >= 0 && variable_ < n ? variable_ : 0;
}

// With no labels there is nothing to choose, so only the leaving keys act. This also keeps the
// arithmetic below away from n == 0. Down and Up wrap: with 4 labels, Down from 3 gives 0 and Up
// from 0 gives 3. Left and Right leave the group, and execute moves back or forward on them.
void RadioField::handleKey(KeyCode key) {
    int n = int(labels_.size());
    if (n == 0) {
        if (key == KeyCode::Tab || key == KeyCode::Enter || key == KeyCode::Esc || key == KeyCode::ShiftTab ||
            key == KeyCode::Left || key == KeyCode::Right)
            done_ = true;
        return;
    }
    switch (key) {
        case KeyCode::Down:
        case KeyCode::CtrlN:
            choice_ = choice_ + 1 >= n ? 0 : choice_ + 1;
            return;
        case KeyCode::Up:
        case KeyCode::CtrlP:
            choice_ = choice_ == 0 ? n - 1 : choice_ - 1;
            return;
        case KeyCode::Home:
            choice_ = 0;
            return;
        case KeyCode::End:
            choice_ = n - 1;
            return;
        case KeyCode::Tab:
        case KeyCode::Enter:
        case KeyCode::Esc:
        case KeyCode::ShiftTab:
        case KeyCode::Left:
        case KeyCode::Right:
            done_ = true;
            return;
        default:
            return;
    }
}

// Only the chosen marker takes the active role, and only while the field is active. The cursor is
// finally left on the '*' of the chosen row, because edit does not place the cursor itself.
void RadioField::drawField(Form& form, bool active) {
    for (int i = 0; i < int(labels_.size()); ++i) {
        bool chosen = i == choice_;
        form.setRole(chosen && active ? PaletteRole::FormActive : PaletteRole::FormInactive);
        form.moveTo(column_, row_ + i).putString(chosen ? "(*)" : "( )");
        form.setRole(PaletteRole::FormText);
        form.putChar(' ').putString(labels_[std::size_t(i)]);
    }
    form.setRole(PaletteRole::FormText);
    form.moveTo(column_ + 1, row_ + choice_);
}

KeyCode RadioField::edit(Form& form) {
    done_ = false;
    KeyCode key = KeyCode::Esc;
    while (!done_) {
        drawField(form, true);
        form.setCursorVisible(true);
        key = form.screen().readKey();
        handleKey(key);
    }
    drawField(form, false);
    return key;
}

// --- Form -------------------------------------------------------------------

Form::Form(Window& parent, int x, int y, int width, int height, std::string_view title, const FrameSet* frame)
    : PopupWindow(parent, x, y, width, height, frame) {
    // The border and title get their own roles; FormText is the role that label writes and the
    // fields fall back to.
    setRoles(PaletteRole::FormBorder, PaletteRole::FormTitle);
    setRole(PaletteRole::FormText);
    setTitle(title);
}

// The order in which fields are added is the order in which Tab visits them, and it is the index
// that execute's start refers to.
FormField& Form::addField(RefPtr<FormField> field) {
    fields_.addItem(*field);
    return *field;
}

// The field is placed at the form's current cursor, so the caller writes the label first with
// moveTo and putString, then adds the field right after it.
TextField& Form::addText(std::string& variable, int width, int maximum) {
    RefPtr<TextField> field = makeRef<TextField>(variable, cursorX(), cursorY(), width, maximum);
    addField(field);
    return *field;
}

YesNoField& Form::addYesNo(bool& variable) {
    RefPtr<YesNoField> field = makeRef<YesNoField>(variable, cursorX(), cursorY());
    addField(field);
    return *field;
}

// Every field is loaded, drawn inactive and started before any editing, so the whole form is
// visible first. Then one field at a time runs its own key loop, and the key it returns picks the
// next field. Back keys wrap to the last field and forward keys wrap to the first. Enter moves
// forward and, only on the last field, stores every field and returns true. Esc returns false
// without storing anything. Any other returned key edits the same field again.
bool Form::execute(int start) {
    const int count = fields_.itemCount();
    // Nothing is asked while the program shuts down on a signal: cancelled.
    if (count == 0 || screen().quitting()) return false;
    show();
    for (auto it = fields_.makeIterator(); it->isValid(); it->stepForward()) {
        auto& field = static_cast<FormField&>(it->current());
        field.loadValue();
        field.drawField(*this, false);
        field.start();
    }
    // An out-of-range start falls back to the first field: with 3 fields, both 7 and -1 give 0.
    int index = start >= 0 && start < count ? start : 0;
    auto it = fields_.makeIterator();
    for (int i = 0; i < index; ++i) it->stepForward();

    for (;;) {
        KeyCode key = static_cast<FormField&>(it->current()).edit(*this);
        switch (key) {
            case KeyCode::CtrlB:
            case KeyCode::CtrlP:
            case KeyCode::ShiftTab:
            case KeyCode::Up:
            case KeyCode::Left:
                it->stepBack();
                if (!it->isValid()) it->toLast();
                break;
            case KeyCode::CtrlF:
            case KeyCode::Tab:
            case KeyCode::CtrlN:
            case KeyCode::Right:
            case KeyCode::Down:
                it->stepForward();
                if (!it->isValid()) it->toFirst();
                break;
            case KeyCode::Enter:
                it->stepForward();
                if (!it->isValid()) {
                    for (auto s = fields_.makeIterator(); s->isValid(); s->stepForward())
                        static_cast<FormField&>(s->current()).storeValue();
                    return true;
                }
                break;
            case KeyCode::Esc:
                return false;
            default:
                break;
        }
    }
}

// The form is hidden on cancel as well as on accept.
bool Form::ask(int start) {
    bool accepted = execute(start);
    hide();
    return accepted;
}

// Outside speech mode the box is length + 6 wide and 3 high with a single frame. For the
// 14-character "Delete folder?" that is width 20, and the question is cut to width - 5 = 15
// characters, which leaves room for the blank and the three-cell toggle. In speech mode the box is
// one row across the parent's last row, with no frame.
bool askYesNo(Window& parent, std::string_view text) {
    Screen& screen = parent.screen();
    if (screen.quitting()) return false;
    const bool speech = screen.speechMode();
    const int length = int(text.size());
    Form form(parent, speech ? 0 : -1, speech ? parent.height() - 1 : -1,
              speech ? parent.width() : length + 6, speech ? 1 : 3, {}, speech ? nullptr : &kSingleFrame);
    screen.biosOutput(true);
    form.show();
    form.moveTo(1, speech ? 0 : 1).putString(text.substr(0, std::size_t(std::max(0, form.width() - 5))));
    form.putChar(' ');
    screen.biosOutput(false);
    // answer starts false, so the toggle first shows "No". Because Esc stores nothing, a cancelled
    // form leaves the result false, which is why ask's return value can be ignored here.
    bool answer = false;
    form.addYesNo(answer);
    form.ask(0);
    return answer;
}

}  // namespace quib
