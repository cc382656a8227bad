// The news reading screens: the newsgroup list, home screen of news mode.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "reader/app/base/base.h"
#include "reader/store/store.h"
#include "reader/tui/tui.h"

namespace quib {

// ---- Stored messages -------------------------------------------------------

// One stored message opened for reading: its record's first byte in file and
// its length.  Owns the file.
struct MessageStream {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    long start = 0;
    long length = 0;
};

// Opens a message for the article view; on failure the opener has already
// told the user (error box) and returns nullopt.
using MessageOpener = std::function<std::optional<MessageStream>(const MessageSummary&)>;

// The news half of opening a stored message: the Message-ID looked up in the
// history, the spool file opened at the record, its length word read.
// Failures show "<%s> not found", "%s: not found", "%s: seek error" or
// "%s: read error" in an error box.
std::optional<MessageStream> openNewsMessage(RootWindow& root, NewsStore& store,
                                             const MessageSummary& summary);

// ---- The article view -------------------------------------------------------

// Shows one stored message page by page in a frameless window over the root
// window (less the key help line), reading it on demand.  The keys belong to
// the list screen that owns the view; the view only draws and pages.
class ArticleView {
  public:
    // endText gives the status text to show whenever the end of the message
    // is drawn ("--End of article--(3 more in thread, 5 unread)"); the first
    // time after show (first set) it also marks the message read, so that a
    // message marked unread again in the view stays so while it is shown.
    using EndText = std::function<std::string(MessageSummary&, bool first)>;

    ArticleView(RootWindow& root, const Settings& settings, MessageOpener open, EndText endText);
    ~ArticleView();
    ArticleView(const ArticleView&) = delete;
    ArticleView& operator=(const ArticleView&) = delete;

    // Opens and draws the first page; false (nothing changed) when the
    // message cannot be opened.
    bool show(MessageSummary& summary);
    void draw();
    void lineUp();
    void lineDown();
    void pageUp();
    void pageDown();
    void home();
    void toggleAllHeaders();  // then home
    void toggleRotation();    // then draw
    // The last byte of the message has been shown.
    bool atEnd() const;
    MessageSummary* current() const;
    void hide();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Screens ----------------------------------------------------------------

// What the news screens share: the root window; where they find their help
// file ("quib.hlp"): the news database directory first, then dataDir; and
// how the article view opens stored messages (openNewsMessage in the
// program; empty: no article can be opened).
struct NewsScreens {
    RootWindow& root;
    std::string dataDir;
    MessageOpener open;
};

// Shows the subscribed groups of the newsrc with their unread counts and
// runs its keys until Esc.  Changes read marks and subscriptions in newsrc
// only; the caller writes it back.
void runGroupList(const NewsScreens& screens, NewsStore& store, Newsrc& newsrc, DbmFile& readart);

}  // namespace quib
