/*
 * Tests drive forms through a headless terminal. Keys are queued before the form runs and are
 * consumed by its reads. Results are checked in the bound variables, in rows of screen text, and
 * in cursor positions captured by an onRead hook that runs at every key read. Prompt and
 * SearchDialog build two dialogs shared by several tests. Once the queue is empty the backend
 * answers Esc, so a run that lacks a closing key ends cancelled rather than hanging.
 */
#include "reader/tui/form.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/tui/test_screen.h"

namespace quib {
namespace {

// The cast through unsigned char turns bytes above 127 into codes 128..255 rather than negative
// values.
void queueText(HeadlessBackend& term, std::string_view text) {
    for (char c : text) term.queueKey(KeyCode(static_cast<unsigned char>(c)));
}

// The "Save to folder: " prompt of the mail screens: 40 by 3, maximum 33.
struct Prompt {
    // The field takes the width left after the label, so it fills the rest of the 40-column form.
    explicit Prompt(std::string initial)
        : value(std::move(initial)), form(t.root, -1, -1, 40, 3, {}, &kSingleFrame) {
        form.show();
        form.moveTo(1, 1).putString("Save to folder: ");
        field = &form.addText(value, form.width() - form.cursorX(), 33);
    }
    // Runs the prompt with the given keys; Enter is added at the end.
    bool run(std::initializer_list<KeyCode> keys, std::string_view typed = {}) {
        for (KeyCode k : keys) t.term.queueKey(k);
        queueText(t.term, typed);
        t.term.queueKey(KeyCode::Enter);
        return form.ask(0);
    }
    // Members are built in declaration order, so t must come before form, whose constructor uses
    // t.root.
    TestScreen t;
    std::string value;
    Form form;
    TextField* field = nullptr;
};

TEST(TextField, FirstKeystrokeReplacesTheTextUnlessTheCursorMovedRight) {
    struct Case {
        const char* why;
        std::vector<KeyCode> keys;
        std::string typed, result;
    };
    const Case cases[] = {
        {"fresh: x replaces the text", {}, "x", "x"},
        {"End first: x is appended", {KeyCode::End}, "x", "INBOXx"},
        {"Right clears fresh", {KeyCode::Right}, "x", "IxNBOX"},
        {"End then Left inserts before the last letter", {KeyCode::End, KeyCode::Left}, "x", "INBOxX"},
        {"Home keeps fresh", {KeyCode::Home}, "xy", "xy"},
        {"Left at 0 keeps fresh", {KeyCode::Left}, "x", "x"},
        {"Backspace clears fresh", {KeyCode::End, KeyCode::Backspace}, "", "INBO"},
        {"Del at the cursor", {KeyCode::Del}, "", "NBOX"},
        {"Ctrl+End cuts to the end", {KeyCode::Right, KeyCode::Right, KeyCode::CtrlEnd}, "", "IN"},
        {"Ctrl+B and Ctrl+F move", {KeyCode::CtrlF, KeyCode::CtrlF, KeyCode::CtrlB}, "-", "I-NBOX"},
        {"Ctrl+G does nothing", {KeyCode::End, KeyCode::CtrlG}, "", "INBOX"},
        {"control characters are text", {KeyCode::End, KeyCode(1)}, "", "INBOX\x01"},
        {"extended keys are not text", {KeyCode::End, KeyCode::F3, KeyCode::Ins}, "", "INBOX"},
        {"Backspace at 0 deletes nothing", {KeyCode::Backspace}, "x", "xINBOX"},
    };
    for (const Case& c : cases) {
        Prompt p("INBOX");
        for (KeyCode k : c.keys) p.t.term.queueKey(k);
        EXPECT_TRUE(p.run({}, c.typed)) << c.why;
        EXPECT_EQ(p.value, c.result) << c.why;
    }
}

// Of the 40 typed characters, 32 are kept: the limit is maximum 33 minus one.
TEST(TextField, TypingStopsOneShortOfTheMaximum) {
    Prompt p("");
    EXPECT_TRUE(p.run({}, std::string(40, 'a')));
    EXPECT_EQ(p.value, std::string(32, 'a'));
}

// The last read is the one for Enter, after End has set the cursor to 30 and the scroll to 11.
// shown and cursor therefore hold the scrolled view, worked through in TextField::draw. The
// attribute check runs after execute returns, when the field has been redrawn inactive.
TEST(TextField, LongTextScrollsInANarrowField) {
    TestScreen t;
    std::string value = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    Form form(t.root, 0, 0, 30, 1, {}, nullptr);
    form.show();
    TextField& field = form.addText(value, 20, 127);
    std::string shown;
    Point cursor;
    t.term.onRead([&] {
        shown = t.term.rowText(0, 0, 20);
        cursor = t.screen.getCursor();
    });
    t.term.queueKeys({KeyCode::End, KeyCode::Enter});
    EXPECT_TRUE(form.execute(0));
    // After End: characters 12-30 in the first 19 columns, the cursor in the last.
    EXPECT_EQ(shown, "lmnopqrstuvwxyz0123 ");
    EXPECT_EQ(cursor, (Point{19, 0}));
    EXPECT_EQ(field.scroll(), 11);
    EXPECT_EQ(value, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(t.term.attributeAt(0, 0), 0x1B);  // not active any more: form-inactive
}

// The hook sees one pending key at the read that will take Enter, which is just after End was
// handled and the edit loop clamped the cursor from 10 to 9.
TEST(TextField, LoadedTextMayHoldTheMaximumButTheCursorStopsBeforeIt) {
    TestScreen t;
    std::string value(10, 'z');
    Form form(t.root, 0, 0, 30, 1, {}, nullptr);
    form.show();
    TextField& field = form.addText(value, 20, 10);
    int cursorAfterEnd = -1;
    t.term.onRead([&] {
        if (t.term.pendingKeys() == 1) cursorAfterEnd = field.cursor();
    });
    t.term.queueKeys({KeyCode::End, KeyCode::Enter});
    EXPECT_TRUE(form.execute(0));
    EXPECT_EQ(cursorAfterEnd, 9);
    EXPECT_EQ(value, std::string(10, 'z'));
}

// The list search dialog: a radio group, a toggle and a text field.
struct SearchDialog {
    // The fields are added as toggle, radio, then text, so their indices are 0, 1 and 2, even
    // though the toggle sits to the right on the label row. The radio starts one column past the
    // end of "Search in:" (column 13), and the toggle after "Match case: " (column 42).
    SearchDialog() : form(t.root, -1, -1, 60, 9, {}, &kSingleFrame) {
        form.show();
        form.moveTo(30, 1).putString("Match case: ");
        form.addYesNo(matchCase);
        form.moveTo(2, 1).putString("Search in:");
        form.addField(makeRef<RadioField>(where, form.cursorX() + 1, 1, kChoices));
        form.moveTo(1, 6).putString("Search for: ");
        form.addText(pattern, form.width() - form.cursorX(), 127);
    }
    // The labels are static so that the span held by the RadioField, which does not copy them,
    // stays valid.
    static constexpr std::string_view kChoices[] = {"Subject", "From", "Headers", "Article"};
    TestScreen t;
    bool matchCase = false;
    int where = 1;
    std::string pattern = "old";
    Form form;
};

// The run starts in the text field. It edits the text, wraps to the toggle and flips it, then
// moves the radio choice, and ends with Esc, so nothing is stored.
TEST(Form, EscLeavesEveryVariableUnchanged) {
    SearchDialog d;
    d.t.term.queueKeys({KeyCode::End, KeyCode('x'), KeyCode::Tab, KeyCode::Space, KeyCode::Tab, KeyCode::Down,
                        KeyCode::Down, KeyCode::Esc});
    EXPECT_FALSE(d.form.ask(2));
    EXPECT_FALSE(d.matchCase);
    EXPECT_EQ(d.where, 1);
    EXPECT_EQ(d.pattern, "old");
}

// The fresh text field lets "n" replace "old". Down, Down moves the radio choice from 1 to 3.
// readsPastEnd() == 0 shows the queue was used up exactly, with no Esc supplied by the backend.
TEST(Form, AcceptingStoresEveryField) {
    SearchDialog d;
    // Start in the text field; Tab from the last field goes to the first
    // (the toggle), Enter moves on, Enter on the last field accepts.
    d.t.term.queueKeys({KeyCode('n'), KeyCode('e'), KeyCode('w'), KeyCode::Tab, KeyCode::Space,
                        KeyCode::Enter, KeyCode::Down, KeyCode::Down, KeyCode::Enter, KeyCode::Enter});
    EXPECT_TRUE(d.form.ask(2));
    EXPECT_TRUE(d.matchCase);
    EXPECT_EQ(d.where, 3);
    EXPECT_EQ(d.pattern, "new");
    EXPECT_EQ(d.t.term.readsPastEnd(), 0);
}

// The hook records one entry per read, so the 8 movement keys and the closing Esc give 9 entries.
TEST(Form, FieldMovementKeysWrapAround) {
    SearchDialog d;
    std::vector<KeyCode> keys = {KeyCode::ShiftTab, KeyCode::Left,  KeyCode::Up,   KeyCode::CtrlB,
                                 KeyCode::Right,    KeyCode::CtrlF, KeyCode::Down, KeyCode::CtrlN};
    // Each move is recorded by the field the next key lands in: the cursor
    // of the text field (row 6), the radio group (rows 1-4, column 13) or the
    // toggle (row 1, column 42).
    std::vector<std::string> landed;
    d.t.term.onRead([&] {
        Point c = d.t.screen.getCursor();
        int y = c.y - d.form.top();
        int x = c.x - d.form.left();
        landed.push_back(y == 6 ? "text" : x == 42 ? "toggle" : "radio");
    });
    for (KeyCode k : keys) d.t.term.queueKey(k);
    d.t.term.queueKey(KeyCode::Esc);
    EXPECT_FALSE(d.form.execute(0));
    // From the toggle, ShiftTab wraps to the text field; Left moves the text
    // cursor; Up goes back to the radio group, which ignores Ctrl+B; Right
    // goes on to the text field, where Ctrl+F moves the cursor; Down wraps
    // to the toggle and Ctrl+N goes on to the radio group.
    EXPECT_EQ(landed, (std::vector<std::string>{"toggle", "text", "text", "radio", "radio", "text", "text",
                                                "toggle", "radio"}));
}

// The Enter is still queued because execute returned before reading any key.
TEST(Form, WithoutFieldsReturnsFalseAtOnce) {
    TestScreen t;
    Form form(t.root, -1, -1, 20, 3, " Empty ", &kSingleFrame);
    t.term.queueKeys({KeyCode::Enter});
    EXPECT_FALSE(form.ask(0));
    EXPECT_EQ(t.term.pendingKeys(), 1u);
}

// Start 7 is out of range, so the toggle is edited first: "y" sets it and moves on to the radio
// group, and Esc then cancels without storing. With start -1 the run again begins at the toggle,
// and two Enters pass the radio group and accept in the text field.
TEST(Form, StartIndexOutOfRangeStartsAtTheFirstField) {
    SearchDialog d;
    d.t.term.queueKeys({KeyCode('y')});  // the toggle takes Y as yes and Enter
    d.t.term.queueKeys({KeyCode::Esc});
    EXPECT_FALSE(d.form.ask(7));
    d.t.term.queueKeys({KeyCode('y'), KeyCode::Enter, KeyCode::Enter});
    EXPECT_TRUE(d.form.ask(-1));
    EXPECT_TRUE(d.matchCase);
}

// where is set before ask so that loadValue picks choice 3; Down then wraps it to 0. In the second
// run the choice goes 3, 0, 3, 2, 3, 0, 3, and Enter leaves the group for the text field. The
// marks are taken at the final Esc read and show the fourth row chosen. The third run moves Up to
// 2 and accepts.
TEST(RadioField, UpAndDownWrapAndTheChoiceIsMarked) {
    SearchDialog d;
    std::string marks;
    d.t.term.onRead([&] {
        marks.clear();
        for (int i = 0; i < 4; ++i) marks += d.t.term.rowText(d.form.top() + 1 + i, d.form.left() + 13, 3);
    });
    d.where = 3;
    d.t.term.queueKeys({KeyCode::Down, KeyCode::Esc});
    EXPECT_FALSE(d.form.ask(1));
    EXPECT_EQ(marks, "(*)( )( )( )");
    d.t.term.queueKeys({KeyCode::Down, KeyCode::Up, KeyCode::CtrlP, KeyCode::End, KeyCode::Home, KeyCode::Up,
                        KeyCode::Enter, KeyCode::Esc});
    EXPECT_FALSE(d.form.ask(1));
    EXPECT_EQ(marks, "( )( )( )(*)");
    d.t.term.queueKeys({KeyCode::Up, KeyCode::Enter, KeyCode::Enter});
    EXPECT_TRUE(d.form.ask(1));
    EXPECT_EQ(d.where, 2);
}

// Each case starts on a screen filled with a pattern. The screen must be unchanged after askYesNo
// returns, and no queued key may be left over. In the last case x and F1 are ignored and Y
// answers.
TEST(AskYesNo, AnswersOnlyYesWhenTheUserSaysSo) {
    struct Case {
        const char* why;
        std::vector<KeyCode> keys;
        bool answer;
    };
    const Case cases[] = {
        {"Y answers yes at once", {KeyCode('Y')}, true},
        {"y too", {KeyCode('y')}, true},
        {"Enter on the initial No", {KeyCode::Enter}, false},
        {"Space then Enter", {KeyCode::Space, KeyCode::Enter}, true},
        {"Space twice then Enter", {KeyCode::Space, KeyCode::Space, KeyCode::Enter}, false},
        {"Esc after Space is still no", {KeyCode::Space, KeyCode::Esc}, false},
        {"N after Space", {KeyCode::Space, KeyCode('n')}, false},
        {"other keys are ignored", {KeyCode('x'), KeyCode::F1, KeyCode('Y')}, true},
    };
    for (const Case& c : cases) {
        TestScreen t;
        t.fillPattern();
        std::string before = t.snapshot();
        for (KeyCode k : c.keys) t.term.queueKey(k);
        EXPECT_EQ(askYesNo(t.root, "Delete folder?"), c.answer) << c.why;
        EXPECT_EQ(t.term.pendingKeys(), 0u) << c.why;
        EXPECT_EQ(t.snapshot(), before) << c.why;
    }
}

// The row includes a frame cell at each end. Between them lie the 20 cells of the box: a blank,
// the 14-character question, a blank, "No " and a final blank.
TEST(AskYesNo, BoxFitsTheQuestionAndTheToggle) {
    TestScreen t;
    std::string row;
    t.term.onRead([&] { row = t.term.rowText(12, 29, 22); });
    t.term.queueKeys({KeyCode::Esc});
    askYesNo(t.root, "Delete folder?");  // 14 characters: text area at columns 30-49
    EXPECT_EQ(row, "\xb3 Delete folder? No  \xb3");
}

// In speech mode the question sits on row 24 with no frame. The row is captured before "y" is
// handled, so it still shows "No ".
TEST(AskYesNo, SpeechModeAsksOnTheLastRow) {
    TestScreen t;
    t.screen.setSpeechMode(true);
    std::string row;
    t.term.onRead([&] { row = t.term.rowText(24, 0, 20); });
    t.term.queueKeys({KeyCode('y')});
    EXPECT_TRUE(askYesNo(t.root, "Delete folder?"));
    EXPECT_EQ(row, " Delete folder? No  ");
}

}  // namespace
}  // namespace quib
