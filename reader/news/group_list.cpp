#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "reader/news/article_list.h"
#include "reader/news/news.h"
#include "reader/regexpr/regexpr.h"

namespace quib {
namespace {

constexpr std::string_view kHelpFile = "quib.hlp";
constexpr int kListWidth = 40;
constexpr int kSubscribeWidth = 36;
constexpr int kPatternMax = 127;
// A walk over the groups looks for a typed Esc this often; looking reads
// the key, so it is not done for every group.
constexpr std::int32_t kEscapeCheckEvery = 256;

class GroupLine : public RefObject {
  public:
    explicit GroupLine(nrcgroup& group) : group(group) {}
    std::string_view lineText(LineBuffer& buffer) const override {
        if (group.unread != 0) return buffer.format("%-34.34s%4u", group.name().c_str(), group.unread);
        return buffer.format("%-34.34s", group.name().c_str());
    }
    nrcgroup& group;
};

class ActiveLine : public RefObject {
  public:
    explicit ActiveLine(ActiveGroup& group) : group(group) {}
    std::string_view lineText(LineBuffer& buffer) const override {
        return buffer.format("%-34.34s", group.name.c_str());
    }
    ActiveGroup& group;
};

// The displayed list needs insertion at the cursor and removal by place.
class LineArray : public RefArray {
  public:
    using RefArray::eraseAt;
    using RefArray::insertAt;
};

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return kRegexprLowerCaseMap[x] < kRegexprLowerCaseMap[y]; });
}

class GroupList {
  public:
    GroupList(const NewsScreens& screens, NewsStore& store, Newsrc& newsrc, DbmFile& readart)
        : screens_(screens),
          root_(screens.root),
          store_(store),
          newsrc_(newsrc),
          readart_(readart),
          list_(root_, 1, 1, kListWidth, listHeight(), lines_),
          help_(root_) {
        for (const std::unique_ptr<nrcgroup>& group : newsrc_.groups()) {
            if (!group->subscribed) continue;
            group->countUnread();
            lines_.addItem(*new GroupLine(*group));
        }
        list_.updateCount();
        char title[64];
        std::snprintf(title, sizeof title, " Newsgroup%29s ", "Unread");
        list_.setTitle(title);
    }

    void run() {
        drawHelp();
        list_.show();
        list_.home();
        for (;;) {
            KeyCode key = root_.screen().readKey();
            if (key == KeyCode::Esc) break;
            current().group = currentGroup();
            if (!dispatchKey<GroupList>(*this, keys(), key)) (void)list_.handleKey(key);
        }
        help_.hide();
        list_.hide();
    }

  private:
    static std::span<const KeyBinding<GroupList>> keys() {
        static constexpr KeyBinding<GroupList> table[] = {
            {KeyCode::Space, &GroupList::readUnread},
            {KeyCode::Right, &GroupList::readUnread},
            {KeyCode::Enter, &GroupList::readAll},
            {KeyCode::Tab, &GroupList::nextUnread},
            {KeyCode('N'), &GroupList::nextUnread},
            {KeyCode::AltN, &GroupList::nextUnread},
            {KeyCode('P'), &GroupList::previousUnread},
            {KeyCode::ShiftTab, &GroupList::previousUnread},
            {KeyCode::AltP, &GroupList::previousUnread},
            {KeyCode('C'), &GroupList::catchUp},
            {KeyCode::AltC, &GroupList::catchUp},
            {KeyCode('+'), &GroupList::subscribe},
            {KeyCode::Ins, &GroupList::subscribe},
            {KeyCode('-'), &GroupList::unsubscribe},
            {KeyCode::Del, &GroupList::unsubscribe},
            {KeyCode('/'), &GroupList::searchForward},
            {KeyCode(';'), &GroupList::searchForwardAgain},
            {KeyCode('?'), &GroupList::searchBackward},
            {KeyCode(':'), &GroupList::searchBackwardAgain},
            {KeyCode('H'), &GroupList::help},
            {KeyCode::F1, &GroupList::help},
            // Saving, posting, the mail screens and the shell are not part
            // of quib yet; their keys are taken all the same, so that a
            // command letter never jumps the list to a group.
            {KeyCode('S'), &GroupList::notAvailable},
            {KeyCode('W'), &GroupList::notAvailable},
            {KeyCode('O'), &GroupList::notAvailable},
            {KeyCode('A'), &GroupList::notAvailable},
            {KeyCode('M'), &GroupList::notAvailable},
            {KeyCode('F'), &GroupList::notAvailable},
            {KeyCode('R'), &GroupList::notAvailable},
            {KeyCode('!'), &GroupList::notAvailable},
        };
        return table;
    }

    int listHeight() const { return root_.height() - 2 - (root_.keyHelpShown() ? 1 : 0); }

    void drawHelp() {
        help_.draw("~Space~-Read  ~Enter~-Read all  ~M~-Mail  ~F~-Folders  ~R~-Replies", "~Esc~-Exit");
    }

    nrcgroup* currentGroup() const {
        RefObject& obj = list_.current();
        return isNoObject(obj) ? nullptr : &static_cast<GroupLine&>(obj).group;
    }

    void select(std::int32_t index) {
        std::unique_ptr<RefIterator> it = lines_.makeIterator();
        for (std::int32_t i = 0; i < index; ++i) it->stepForward();
        list_.setCurrent(std::move(it), index);
        list_.redraw();
    }

    nrcgroup& groupAt(std::int32_t index) const { return static_cast<GroupLine&>(lines_.at(index)).group; }

    // Walks from the line after (step 1) or before (step -1) the cursor to
    // the first group that passes test and selects it.  False when none
    // does or Esc stopped the walk.
    template <typename Test>
    bool walk(std::int32_t from, int step, Test test) {
        std::int32_t walked = 0;
        for (std::int32_t i = from; i >= 0 && i < lines_.itemCount(); i += step) {
            if (++walked % kEscapeCheckEvery == 0 && root_.screen().escapePressed()) return false;
            if (test(groupAt(i))) {
                select(i);
                return true;
            }
        }
        return false;
    }

    void nextUnread() {
        (void)walk(list_.selectedIndex() + 1, 1, [](nrcgroup& g) { return g.unread != 0; });
    }
    void previousUnread() {
        (void)walk(list_.selectedIndex() - 1, -1, [](nrcgroup& g) { return g.unread != 0; });
    }

    // Space, Right: the unread articles of the current group, or of the next
    // group that has some; then on to the next such group.
    void readUnread() {
        nrcgroup* group = currentGroup();
        if (group == nullptr) return;
        if (group->unread == 0) {
            nextUnread();
            group = currentGroup();
            if (group->unread == 0) return;
        }
        enterGroup(screens_, store_, *group, ShowMode::Unread);
        list_.redraw();
        nextUnread();
    }

    // Enter: every article of the current group, read ones too.
    void readAll() {
        nrcgroup* group = currentGroup();
        if (group == nullptr) return;
        enterGroup(screens_, store_, *group, ShowMode::All);
        list_.redraw();
    }

    void catchUp() {
        nrcgroup* group = currentGroup();
        if (group == nullptr || group->unread == 0) return;
        if (!askYesNo(root_, "Mark all articles as read?")) return;
        Status done = group->catchUp();
        list_.redraw();
        if (!done.ok()) {
            notify(root_, done.message());
            return;
        }
        nextUnread();
    }

    void unsubscribe() {
        nrcgroup* group = currentGroup();
        if (group == nullptr) return;
        group->subscribed = false;
        lines_.eraseAt(list_.selectedIndex());
        list_.updateCount();
        list_.redraw();
    }

    void subscribe() {
        std::vector<ActiveGroup*> others;
        for (const std::unique_ptr<ActiveGroup>& active : store_.activeGroups())
            if (!newsrc_.isSubscribed(active->name)) others.push_back(active.get());
        if (others.empty()) return;
        std::stable_sort(others.begin(), others.end(), [](const ActiveGroup* a, const ActiveGroup* b) {
            return lessIgnoringCase(a->name, b->name);
        });
        RefArray choices;
        for (ActiveGroup* active : others) choices.addItem(*new ActiveLine(*active));
        int right = root_.width() - 2;
        ListWindow picker(root_, right - kSubscribeWidth + 1, 1, kSubscribeWidth, listHeight(), choices);
        picker.updateCount();
        picker.setTitle(" Subscribe to newsgroup ");
        RefObject& picked = picker.run();
        if (isNoObject(picked)) return;
        ActiveGroup& active = static_cast<ActiveLine&>(picked).group;

        std::unique_ptr<nrcgroup> group;
        if (nrcgroup* old = newsrc_.find(active.name)) {
            // The old entry keeps its read marks.
            group = std::make_unique<nrcgroup>(*old);
            newsrc_.remove(old);
        } else {
            group = std::make_unique<nrcgroup>(&active, store_.overviewPath(active), &readart_);
        }
        group->subscribed = true;
        group->countUnread();
        nrcgroup& added = *group;
        if (nrcgroup* current = currentGroup()) {
            std::int32_t index = list_.selectedIndex();
            newsrc_.insertBefore(current, std::move(group));
            lines_.insertAt(index, *new GroupLine(added));
            list_.updateCount();
            select(index + 1);
        } else {
            newsrc_.append(std::move(group));
            lines_.addItem(*new GroupLine(added));
            list_.updateCount();
            list_.redraw();
        }
    }

    // Asks for a new pattern and compiles it; false when cancelled or bad.
    bool askPattern() {
        std::string pattern = lastPattern_;
        Form box(root_, -1, -1, 60, 3, {}, &kSingleFrame);
        box.show();
        box.moveTo(1, 1).putString("Search for: ");
        box.addText(pattern, box.width() - box.cursorX() - 1, kPatternMax + 1);
        bool accepted = box.ask(0);
        if (!accepted || pattern.empty()) return false;
        lastPattern_ = pattern;
        regexpr_set_options(kRegexprReaderOptions);
        if (const char* error = regexpr_compile(pattern, pattern_)) {
            compiled_ = false;
            notify(root_, error);
            return false;
        }
        compiled_ = true;
        return true;
    }

    void search(bool ask, int step) {
        bool fresh = ask || !compiled_;
        if (fresh && !askPattern()) return;
        if (lines_.itemCount() == 0) {
            noMatchNotice(root_);
            return;
        }
        std::int32_t from = list_.selectedIndex() + (fresh ? 0 : step);
        bool found = walk(from, step, [this](nrcgroup& g) {
            const std::string& name = g.name();
            return regexpr_search(pattern_, name.data(), std::int32_t(name.size()), 0,
                                  std::int32_t(name.size()), nullptr) >= 0;
        });
        if (!found) noMatchNotice(root_);
    }

    void searchForward() { search(true, 1); }
    void searchForwardAgain() { search(false, 1); }
    void searchBackward() { search(true, -1); }
    void searchBackwardAgain() { search(false, -1); }

    void help() { showHelp(root_, kHelpFile, store_.databaseDir(), screens_.dataDir); }
    void notAvailable() {}

    const NewsScreens& screens_;
    RootWindow& root_;
    NewsStore& store_;
    Newsrc& newsrc_;
    DbmFile& readart_;
    LineArray lines_;
    ListWindow list_;
    KeyHelpLine help_;
    std::string lastPattern_;
    PatternBuffer pattern_;
    bool compiled_ = false;
};

}  // namespace

void runGroupList(const NewsScreens& screens, NewsStore& store, Newsrc& newsrc, DbmFile& readart) {
    GroupList list(screens, store, newsrc, readart);
    if (int error = newsrc.unreadableError()) {
        // Said now, not only at the end: the user is about to read a
        // session's worth of articles whose marks cannot be kept.
        MessageWindow box(screens.root);
        reportError(box, "newsrc: %s; marks of this session will not be kept", std::strerror(error));
    }
    list.run();
}

}  // namespace quib
