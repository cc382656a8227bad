// The toolkit while the program is asked to end (a hang-up or termination
// signal): key reads report Esc and nothing else, so every modal loop
// leaves; dialogs give their "cancelled" answer and ask nothing.
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/tui/test_screen.h"
#include "reader/tui/tui.h"

namespace quib {
namespace {

TEST(ScreenQuit, ReadsReportEscOnceAskedToEndAndNoFurtherKey) {
    TestScreen t;
    t.term.queueKey(KeyCode('a'));
    t.term.queueQuit(SIGTERM);
    t.term.queueKeys({KeyCode('b'), KeyCode::Enter});
    EXPECT_EQ(t.screen.readKey(), KeyCode('a'));
    EXPECT_FALSE(t.screen.quitting());
    EXPECT_EQ(t.screen.readKey(), KeyCode::Esc);
    EXPECT_TRUE(t.screen.quitting());
    EXPECT_EQ(t.screen.quitSignal(), SIGTERM);
    // Every later read too, without touching the keys typed after it.
    EXPECT_EQ(t.screen.readKey(), KeyCode::Esc);
    EXPECT_TRUE(t.screen.keyWaiting());
    EXPECT_TRUE(t.screen.escapePressed());
    EXPECT_EQ(t.term.pendingKeys(), 2u);
}

TEST(ScreenQuit, AKeyLookedAtBeforeTheRequestIsNotActedOn) {
    TestScreen t;
    t.term.queueKey(KeyCode::Enter);
    ASSERT_TRUE(t.screen.keyWaiting());  // Enter is now held by the screen
    t.term.requestQuit();
    EXPECT_EQ(t.screen.readKey(), KeyCode::Esc);
    EXPECT_EQ(t.screen.quitSignal(), SIGHUP);
}

struct Line : RefObject {
    explicit Line(std::string t) : text(std::move(t)) {}
    std::string_view lineText(LineBuffer& buffer) const override { return buffer.assign(text); }
    std::string text;
};

// One dialog run to its end; returns what the caller would act on.
struct DialogCase {
    const char* name;
    std::function<std::string(TestScreen&)> run;
    const char* cancelled;  // the answer when nothing was chosen
};

const DialogCase kDialogs[] = {
    {"yes/no question", [](TestScreen& t) { return std::string(askYesNo(t.root, "Really?") ? "yes" : "no"); },
     "no"},
    {"form",
     [](TestScreen& t) {
         std::string text = "old";
         Form form(t.root, -1, -1, 40, 3, " Search ", &kSingleFrame);
         form.show();
         form.moveTo(1, 1).putString("For: ");
         form.addText(text, 20, 40);
         bool accepted = form.ask(0);
         return std::string(accepted ? "accepted " : "cancelled ") + text;
     },
     "cancelled old"},
    {"menu",
     [](TestScreen& t) {
         std::string chosen = "none";
         std::vector<MenuItemDef> items = {{"~Send",
                                            [&](Menu& m) {
                                                chosen = "send";
                                                m.closeMenu();
                                            }},
                                           {"~Edit", [&](Menu& m) {
                                                chosen = "edit";
                                                m.closeMenu();
                                            }}};
         Menu menu(t.root, 1, 1, items);
         menu.run();
         return chosen;
     },
     "none"},
    {"list",
     [](TestScreen& t) {
         RefArray items;
         items.addItem(*new Line("first"));
         items.addItem(*new Line("second"));
         ListWindow list(t.root, 1, 1, 30, 5, items);
         list.updateCount();
         RefObject& picked = list.run();
         return isNoObject(picked) ? std::string("none") : static_cast<Line&>(picked).text;
     },
     "none"},
    {"notice",
     [](TestScreen& t) {
         notify(t.root, "Something happened");
         return std::string("none");
     },
     "none"},
    {"error box",
     [](TestScreen& t) {
         MessageWindow box(t.root);
         reportError(box, "cannot open %s", "folder");
         return std::string("none");
     },
     "none"},
    {"help viewer",
     [](TestScreen& t) {
         std::string path = ::testing::TempDir() + "quit_test.hlp";
         if (std::FILE* f = std::fopen(path.c_str(), "w")) {
             std::fputs("Help text\n", f);
             std::fclose(f);
         }
         showHelp(t.root, "quit_test.hlp", ::testing::TempDir(), "");
         std::remove(path.c_str());
         return std::string("none");
     },
     "none"},
};

// Asked to end before the dialog opens: it is not shown and reads nothing,
// though the keys that would choose something are waiting.
TEST(DialogQuit, NothingIsShownOrAskedOnceTheProgramIsEnding) {
    for (const DialogCase& c : kDialogs) {
        TestScreen t;
        t.fillPattern();
        std::string before = t.snapshot();
        t.term.requestQuit();
        t.term.queueKeys({KeyCode('y'), KeyCode('x'), KeyCode::Enter, KeyCode::Enter});
        int presents = t.term.presents();
        EXPECT_EQ(c.run(t), c.cancelled) << c.name;
        EXPECT_TRUE(t.snapshot() == before) << c.name << ": the screen changed\n" << t.term.dump();
        EXPECT_EQ(t.term.presents(), presents) << c.name << ": the dialog was drawn";
        EXPECT_EQ(t.term.pendingKeys(), 4u) << c.name;
    }
}

// Asked to end while the dialog waits for its key: it gives the cancelled
// answer, though a choosing key was typed after, and puts the screen back.
TEST(DialogQuit, AWaitingDialogLeavesWithItsCancelledAnswer) {
    for (const DialogCase& c : kDialogs) {
        TestScreen t;
        t.fillPattern();
        std::string before = t.snapshot();
        bool shown = false;
        t.term.onRead([&] {
            if (shown) return;
            shown = t.snapshot() != before;
            t.term.requestQuit();
        });
        t.term.queueKeys({KeyCode('y'), KeyCode('x'), KeyCode::Enter, KeyCode::Enter});
        EXPECT_EQ(c.run(t), c.cancelled) << c.name;
        EXPECT_TRUE(shown) << c.name << ": the dialog was not up when the request came";
        EXPECT_TRUE(t.snapshot() == before) << c.name << ": the screen was not put back\n" << t.term.dump();
        EXPECT_EQ(t.term.pendingKeys(), 4u) << c.name;
        EXPECT_LE(t.term.readsAfterQuit(), 2) << c.name;
    }
}

}  // namespace
}  // namespace quib
