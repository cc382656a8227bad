// The article list: one line per shown article of a group in thread order,
// and the article view over it.  Both key tables live here: the view only
// draws and pages, the list decides which article it shows and keeps the
// list's cursor on that article, so leaving the view lands on it.  While
// the view is up the list is not drawn (it lies underneath); it is redrawn
// when the view is left.
#include "reader/news/article_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace quib {
namespace {

constexpr std::string_view kHelpFile = "quib.hlp";
constexpr std::string_view kListCommands = "~Space~-Read  ~K~-Kill thread  ~C~-Catch up";
constexpr std::string_view kListExit = "~F1~-Help  ~Esc~-Group list";
constexpr std::string_view kViewCommands = "~Space~-Next page  ~n~-Next article  ~K~-Kill thread";
constexpr std::string_view kViewExit = "~q~-Group list  ~Esc~-Article list";
// The subject column is the screen width less this.
constexpr int kNonSubjectColumns = 25;
constexpr std::size_t kReadAheadChunk = 4096;
// A walk over the lines looks for a typed Esc this often; looking reads the
// key, so it is not done for every line.
constexpr std::int32_t kEscapeCheckEvery = 256;

struct LineLayout {
    int subjectWidth;
    char separator;
    Charset charset;
};

// The line of one shown article.  On a screen wider than the list's line
// buffer the line is longer than that buffer takes, so the line keeps its
// own text: the window alone cuts it, and the author and status columns
// stay at the right.
class ArticleLine : public RefObject {
  public:
    explicit ArticleLine(const LineLayout& layout) : layout_(layout) {}
    std::string_view lineText(LineBuffer&) const override {
        text_ = formatArticleLine(*summary, layout_.subjectWidth, layout_.separator, layout_.charset);
        return text_;
    }
    MessageSummary* summary = nullptr;

  private:
    const LineLayout& layout_;
    mutable std::string text_;
};

// The displayed list: the shown summaries, fixed for the visit.  A list of
// a hundred thousand articles keeps no object per line: each iterator
// carries one line object and points it at the summary it stands on.
class ArticleLines : public RefContainer {
  public:
    ArticleLines(const std::vector<MessageSummary*>& shown, const LineLayout& layout)
        : items_(shown), layout_(layout) {}

    void addItem(RefObject&) override {}
    void removeItem(const RefObject&) override {}
    std::int32_t itemCount() const override { return std::int32_t(items_.size()); }
    std::unique_ptr<RefIterator> makeIterator() const override { return iteratorAt(0); }
    std::unique_ptr<RefIterator> iteratorAt(std::int32_t index) const {
        return std::make_unique<Iterator>(*this, index);
    }
    MessageSummary& at(std::int32_t index) const { return *items_[std::size_t(index)]; }

  private:
    class Iterator : public RefIterator {
      public:
        Iterator(const ArticleLines& lines, std::int32_t index)
            : lines_(lines), index_(index), line_(lines.layout_) {}
        RefObject& current() const override {
            if (!isValid()) return NOOBJECT;
            line_.summary = &lines_.at(index_);
            return line_;
        }
        RefObject& stepBack() override {
            if (index_ >= 0) --index_;
            return current();
        }
        RefObject& stepForward() override {
            if (index_ < lines_.itemCount()) ++index_;
            return current();
        }
        void toFirst() override { index_ = 0; }
        void toLast() override { index_ = lines_.itemCount() - 1; }
        bool isValid() const override { return index_ >= 0 && index_ < lines_.itemCount(); }

      private:
        const ArticleLines& lines_;
        std::int32_t index_;
        mutable ArticleLine line_;
    };

    const std::vector<MessageSummary*>& items_;
    const LineLayout& layout_;
};

enum class Leave { No, ToArticleList, ToGroupList };

class ArticleList {
  public:
    ArticleList(const NewsScreens& screens, NewsStore& store, nrcgroup& group,
                const std::vector<MessageSummary*>& shown)
        : screens_(screens),
          root_(screens.root),
          store_(store),
          group_(group),
          layout_{root_.width() - kNonSubjectColumns, char(startOptions().columnSeparator),
                  settings().charset},
          lines_(shown, layout_),
          list_(root_, 1, 1, root_.width() - 2, listHeight(), lines_),
          help_(root_),
          view_(
              root_, settings(),
              [this](const MessageSummary& s) -> std::optional<MessageStream> {
                  if (!screens_.open) return std::nullopt;
                  return screens_.open(s);
              },
              [this](MessageSummary& s, bool first) { return endText(s, first); }) {
        // " %-*s %-20s ": as wide as the text area, however wide that is.
        auto padded = [](std::string text, int width) {
            if (int(text.size()) < width) text.resize(std::size_t(width), ' ');
            return text;
        };
        list_.setTitle(" " + padded("Subject", layout_.subjectWidth) + " " + padded("From", 20) + " ");
    }

    void run() {
        current().group = &group_;
        help_.draw(kListCommands, kListExit);
        list_.show();
        drawGroupName();
        list_.home();
        while (!leaveList_) {
            KeyCode key = root_.screen().readKey();
            if (key == KeyCode::Esc || key == KeyCode::Left) break;
            current().summary = selected();
            if (!dispatchKey<ArticleList>(*this, listKeys(), key)) (void)list_.handleKey(key);
            reportFailure();
        }
        // The summaries go with the list.
        current().summary = nullptr;
        view_.hide();
        list_.hide();
        help_.hide();
    }

  private:
    static std::span<const KeyBinding<ArticleList>> listKeys() {
        static constexpr KeyBinding<ArticleList> table[] = {
            {KeyCode::Enter, &ArticleList::openArticle},
            {KeyCode::Space, &ArticleList::openArticle},
            {KeyCode::Right, &ArticleList::openArticle},
            {KeyCode::Tab, &ArticleList::nextThread},
            {KeyCode('N'), &ArticleList::nextThread},
            {KeyCode('P'), &ArticleList::previousThread},
            {KeyCode::ShiftTab, &ArticleList::previousThread},
            {KeyCode('+'), &ArticleList::markUnreadAndMoveOn},
            {KeyCode::Ins, &ArticleList::markUnreadAndMoveOn},
            {KeyCode('-'), &ArticleList::markReadAndMoveOn},
            {KeyCode::Del, &ArticleList::markReadAndMoveOn},
            {KeyCode('K'), &ArticleList::killThread},
            {KeyCode::AltK, &ArticleList::killThread},
            {KeyCode('U'), &ArticleList::unreadRestOfThread},
            {KeyCode::AltU, &ArticleList::unreadRestOfThread},
            {KeyCode('C'), &ArticleList::catchUp},
            {KeyCode::AltC, &ArticleList::catchUp},
            {KeyCode::F9, &ArticleList::readAhead},
            {KeyCode('H'), &ArticleList::help},
            {KeyCode::F1, &ArticleList::help},
            // Saving, posting, searching and the shell are not part of quib
            // yet; their keys are taken all the same, so that a command
            // never jumps the list to an article.
            {KeyCode('S'), &ArticleList::notAvailable},
            {KeyCode('W'), &ArticleList::notAvailable},
            {KeyCode('O'), &ArticleList::notAvailable},
            {KeyCode('A'), &ArticleList::notAvailable},
            {KeyCode('/'), &ArticleList::notAvailable},
            {KeyCode('?'), &ArticleList::notAvailable},
            {KeyCode(';'), &ArticleList::notAvailable},
            {KeyCode(':'), &ArticleList::notAvailable},
            {KeyCode('!'), &ArticleList::notAvailable},
        };
        return table;
    }

    static std::span<const KeyBinding<ArticleList>> viewKeys() {
        static constexpr KeyBinding<ArticleList> table[] = {
            {KeyCode::Space, &ArticleList::viewSpace},
            {KeyCode::PgDn, &ArticleList::viewPageDown},
            {KeyCode('b'), &ArticleList::viewPageUp},
            {KeyCode::PgUp, &ArticleList::viewPageUp},
            {KeyCode::Enter, &ArticleList::viewLineDown},
            {KeyCode::Down, &ArticleList::viewLineDown},
            {KeyCode::Up, &ArticleList::viewLineUp},
            {KeyCode::Home, &ArticleList::viewHome},
            {KeyCode('v'), &ArticleList::viewToggleHeaders},
            {KeyCode('x'), &ArticleList::viewToggleRotation},
            {KeyCode('n'), &ArticleList::viewReadAndNextUnread},
            {KeyCode::Right, &ArticleList::viewReadAndNextUnread},
            {KeyCode('N'), &ArticleList::viewNext},
            {KeyCode('P'), &ArticleList::viewPrevious},
            {KeyCode('p'), &ArticleList::viewPreviousUnread},
            {KeyCode('k'), &ArticleList::viewMarkRead},
            {KeyCode::Del, &ArticleList::viewMarkRead},
            {KeyCode('u'), &ArticleList::viewMarkUnread},
            {KeyCode::Ins, &ArticleList::viewMarkUnread},
            {KeyCode('K'), &ArticleList::viewKillThread},
            {KeyCode::AltK, &ArticleList::viewKillThread},
            {KeyCode('U'), &ArticleList::unreadRestOfThread},
            {KeyCode::AltU, &ArticleList::unreadRestOfThread},
            {KeyCode('C'), &ArticleList::viewCatchUp},
            {KeyCode::AltC, &ArticleList::viewCatchUp},
            {KeyCode('q'), &ArticleList::viewLeaveAll},
            {KeyCode::Esc, &ArticleList::viewLeave},
            {KeyCode('='), &ArticleList::viewLeave},
            {KeyCode::Left, &ArticleList::viewLeave},
            {KeyCode('H'), &ArticleList::help},
            {KeyCode::F1, &ArticleList::help},
            {KeyCode::F9, &ArticleList::readAhead},
        };
        return table;
    }

    int listHeight() const { return root_.height() - 2 - (root_.keyHelpShown() ? 1 : 0); }

    // " group.name " on the list's bottom frame line.
    void drawGroupName() {
        std::string text = " " + group_.name() + " ";
        text.resize(std::min<std::size_t>(text.size(), std::size_t(std::max(list_.width(), 0))));
        root_.screen().putString(list_.left(), list_.bottom() + 1, text,
                                 root_.palette()[PaletteRole::ListTitle]);
    }

    // ---- positions in the list ----

    std::int32_t count() const { return lines_.itemCount(); }
    std::int32_t cursor() const { return list_.selectedIndex(); }
    MessageSummary& at(std::int32_t index) const { return lines_.at(index); }
    MessageSummary* selected() const { return count() == 0 ? nullptr : &at(cursor()); }
    static bool isUnread(const MessageSummary& s) { return s.status == ' '; }
    static bool startsThread(const MessageSummary& s) { return (s.flags & kFirstInThread) != 0; }

    // Puts the cursor on index without drawing.
    void select(std::int32_t index) { (void)list_.setCurrent(lines_.iteratorAt(index), index); }

    // The first line from `from` on in direction step that passes test;
    // -1 when none does or Esc stopped the walk.
    template <typename Test>
    std::int32_t find(std::int32_t from, int step, Test test) {
        std::int32_t walked = 0;
        for (std::int32_t i = from; i >= 0 && i < count(); i += step) {
            if (++walked % kEscapeCheckEvery == 0 && root_.screen().escapePressed()) return -1;
            if (test(at(i))) return i;
        }
        return -1;
    }
    std::int32_t nextUnreadIndex() { return find(cursor() + 1, 1, isUnread); }

    // The end of the current article's thread: the next line that starts
    // a thread, or the end of the list.
    std::int32_t threadEnd() const {
        std::int32_t i = cursor() + 1;
        while (i < count() && !startsThread(at(i))) ++i;
        return i;
    }

    // ---- read marks ----

    void mark(MessageSummary& s, bool read) {
        Status done = group_.setRead(s, read);
        if (!done.ok() && failure_.empty()) failure_ = done.message();
    }
    void markRestOfThread(bool read) {
        if (count() == 0) return;
        for (std::int32_t i = cursor(), end = threadEnd(); i < end; ++i) mark(at(i), read);
    }
    // A read mark that could not be kept (readart) is told once per command.
    void reportFailure() {
        if (failure_.empty()) return;
        notify(root_, failure_);
        failure_.clear();
    }

    // ---- the keys of the list ----

    void moveTo(std::int32_t index) {
        if (index < 0) return;
        select(index);
        list_.redraw();
    }
    void nextThread() { moveTo(find(cursor() + 1, 1, startsThread)); }
    void previousThread() { moveTo(find(cursor() - 1, -1, startsThread)); }

    void markUnreadAndMoveOn() {
        if (MessageSummary* s = selected()) {
            mark(*s, false);
            select(std::min(cursor() + 1, count() - 1));
            list_.redraw();
        }
    }
    void markReadAndMoveOn() {
        if (MessageSummary* s = selected()) {
            mark(*s, true);
            std::int32_t next = nextUnreadIndex();
            if (next >= 0) select(next);
            list_.redraw();
        }
    }
    void killThread() {
        if (count() == 0) return;
        markRestOfThread(true);
        std::int32_t next = nextUnreadIndex();
        if (next < 0) {
            leaveList_ = true;
            return;
        }
        moveTo(next);
    }
    void unreadRestOfThread() {
        markRestOfThread(false);
        if (!inView_) list_.redraw();
    }
    // Marks everything read after a yes; says whether it was.  Read lines
    // are marked too: a cross-posted one then goes into readart, should it
    // not be there yet, and counts as read in its other groups.
    bool confirmCatchUp() {
        if (!askYesNo(root_, "Mark all articles as read?")) return false;
        for (std::int32_t i = 0; i < count(); ++i) mark(at(i), true);
        Status done = group_.catchUp();
        if (!done.ok() && failure_.empty()) failure_ = done.message();
        return true;
    }
    void catchUp() {
        if (confirmCatchUp()) leaveList_ = true;
    }

    // Opens the stored text of up to the read-ahead count of articles from
    // the cursor on and reads each to its end, so that it is cached; shows
    // and marks nothing.  The first one that cannot be opened (the opener
    // has told the user) stops it.
    void readAhead() {
        std::vector<char> chunk(kReadAheadChunk);
        MessageSummary* was = current().summary;
        std::int32_t end =
            std::min<std::int64_t>(count(), std::int64_t(cursor()) + std::max(startOptions().readAhead, 0));
        for (std::int32_t i = cursor(); i < end; ++i) {
            current().summary = &at(i);
            std::optional<MessageStream> m = openStored(at(i));
            if (!m) break;
            if (std::fseek(m->file.get(), m->start, SEEK_SET) != 0) continue;
            for (long left = m->length; left > 0;) {
                std::size_t got = std::fread(
                    chunk.data(), 1, std::size_t(std::min<long>(left, long(chunk.size()))), m->file.get());
                if (got == 0) break;
                left -= long(got);
            }
        }
        current().summary = was;
    }

    std::optional<MessageStream> openStored(const MessageSummary& s) {
        if (!screens_.open) return std::nullopt;
        return screens_.open(s);
    }

    void help() { showHelp(root_, kHelpFile, store_.databaseDir(), screens_.dataDir); }
    void notAvailable() {}

    // ---- the article view ----

    void openArticle() {
        MessageSummary* s = selected();
        if (!s || !view_.show(*s)) return;
        inView_ = true;
        viewLeave_ = Leave::No;
        // Drawing the key help moves the cursor; the view keeps it after
        // its status text, where a screen reader goes on reading.
        const Point statusEnd = root_.screen().getCursor();
        help_.draw(kViewCommands, kViewExit);
        root_.screen().setCursor(statusEnd.x, statusEnd.y);
        while (viewLeave_ == Leave::No) {
            KeyCode key = root_.screen().readKey();
            current().summary = selected();
            (void)dispatchKey<ArticleList>(*this, viewKeys(), key);  // other keys do nothing
            reportFailure();
        }
        inView_ = false;
        view_.hide();
        help_.draw(kListCommands, kListExit);
        list_.moveSelectedToTop();
        list_.redraw();
        if (viewLeave_ == Leave::ToGroupList) leaveList_ = true;
    }

    // Shows the article at index, or leaves all (none, -1) or to the list
    // (none, or it cannot be opened: the cursor stays on it there).
    void showOrLeave(std::int32_t index, Leave otherwise) {
        if (index < 0) {
            viewLeave_ = otherwise;
            return;
        }
        select(index);
        current().summary = &at(index);
        if (!view_.show(at(index))) viewLeave_ = Leave::ToArticleList;
    }

    void viewSpace() {
        if (view_.atEnd())
            showOrLeave(nextUnreadIndex(), Leave::ToGroupList);
        else
            view_.pageDown();
    }
    void viewPageDown() { view_.pageDown(); }
    void viewPageUp() { view_.pageUp(); }
    void viewLineDown() { view_.lineDown(); }
    void viewLineUp() { view_.lineUp(); }
    void viewHome() { view_.home(); }
    void viewToggleHeaders() { view_.toggleAllHeaders(); }
    void viewToggleRotation() { view_.toggleRotation(); }
    void viewReadAndNextUnread() {
        mark(at(cursor()), true);
        showOrLeave(nextUnreadIndex(), Leave::ToGroupList);
    }
    void viewNext() { showOrLeave(cursor() + 1 < count() ? cursor() + 1 : -1, Leave::ToArticleList); }
    void viewPrevious() { showOrLeave(cursor() - 1, Leave::ToArticleList); }
    void viewPreviousUnread() { showOrLeave(find(cursor() - 1, -1, isUnread), Leave::ToArticleList); }
    void viewMarkRead() { mark(at(cursor()), true); }
    void viewMarkUnread() { mark(at(cursor()), false); }
    void viewKillThread() {
        markRestOfThread(true);
        showOrLeave(nextUnreadIndex(), Leave::ToGroupList);
    }
    void viewCatchUp() {
        if (confirmCatchUp()) viewLeave_ = Leave::ToGroupList;
    }
    void viewLeaveAll() { viewLeave_ = Leave::ToGroupList; }
    void viewLeave() { viewLeave_ = Leave::ToArticleList; }

    // Shown whenever the end of an article is drawn, with the counts as they
    // are now; the first time the article becomes read.
    std::string endText(MessageSummary& s, bool first) {
        if (first) mark(s, true);
        std::int32_t more = 0;
        if (count() > 0 && &at(cursor()) == &s) more = threadEnd() - cursor() - 1;
        char text[96];
        if (more != 0)
            std::snprintf(text, sizeof text, "--End of article--(%d more in thread, %u unread)", int(more),
                          unsigned(group_.unread));
        else
            std::snprintf(text, sizeof text, "--End of article--(%u unread)", unsigned(group_.unread));
        return text;
    }

    const NewsScreens& screens_;
    RootWindow& root_;
    NewsStore& store_;
    nrcgroup& group_;
    LineLayout layout_;
    ArticleLines lines_;
    ListWindow list_;
    KeyHelpLine help_;
    ArticleView view_;
    std::string failure_;
    bool leaveList_ = false;
    bool inView_ = false;
    Leave viewLeave_ = Leave::No;
};

}  // namespace

void enterGroup(const NewsScreens& screens, NewsStore& store, nrcgroup& group, ShowMode mode) {
    current().group = &group;
    ThreadList threads = buildThreads(group, settings().joinTruncatedSubjects);
    std::vector<MessageSummary*> shown = chooseShown(threads, group, mode);
    if (shown.empty()) {
        group.mark(group.minArticleNum(), true);
        // A missing file is a group without articles; any other failure is
        // damage the user should hear of rather than an empty group.
        if (const Status& s = threads.opened; !s.ok() && s.code() != StatusCode::NotFound) {
            MessageWindow box(screens.root);
            reportError(box, "overview of %s: %s", group.name().c_str(),
                        s.code() == StatusCode::IoError ? std::strerror(s.errnum()) : "cut short");
        }
        return;
    }
    ArticleList list(screens, store, group, shown);
    list.run();
}

}  // namespace quib
