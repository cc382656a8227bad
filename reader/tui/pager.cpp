// The pager window and the help viewer.
#include "reader/tui/pager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace quib {

namespace {

// Adds a slash between the parts only when dir does not already end in one, so "a" and "a/" joined
// with "x" both give "a/x".
std::string joinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// Needs all three checks: stat must succeed, the path must be a regular file (so a directory of
// that name fails), and access must grant read permission.
bool isReadableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

// Built once on first call. Several keys share one action. Left and CtrlB are not in the table
// because handleKey treats them first.
std::span<const KeyBinding<Pager>> Pager::keys() {
    static const KeyBinding<Pager> table[] = {
        {KeyCode::Down, &Pager::lineDown},  {KeyCode::CtrlN, &Pager::lineDown},
        {KeyCode::Up, &Pager::lineUp},      {KeyCode::CtrlP, &Pager::lineUp},
        {KeyCode::PgDn, &Pager::pageDown},  {KeyCode::Space, &Pager::pageDown},
        {KeyCode::Enter, &Pager::pageDown}, {KeyCode::CtrlV, &Pager::pageDown},
        {KeyCode::PgUp, &Pager::pageUp},    {KeyCode::CtrlY, &Pager::pageUp},
        {KeyCode::Right, &Pager::right},    {KeyCode::CtrlF, &Pager::right},
        {KeyCode::Home, &Pager::home},      {KeyCode::End, &Pager::end},
    };
    return table;
}

Pager::Pager(Window& parent, int x, int y, int width, int height)
    : PopupWindow(parent, x, y, width, height, &kSingleFrame) {}

// The position range spans byte offsets 0 to size - 1, the same scale draw uses in setPosition.
bool Pager::openFile(const std::string& path) {
    if (!file_.open(path)) return false;
    setPositionRange(0, long(file_.size()) - 1);
    return true;
}

void Pager::draw() {
    file_.readPage(height(), width(), rows_);
    setRole(PaletteRole::WindowText);
    for (int r = 0; r < int(rows_.size()); ++r) {
        moveTo(0, r).putString(rows_[std::size_t(r)]);
        if (int(rows_[std::size_t(r)].size()) < width()) clearToEnd();
    }
    // The indicator shows (bottom + 1) * 100 / size; at the end of the file
    // bottom is the size itself, which would read above 100% on small files.
    if (file_.size() > 0)
        setPosition(long(std::min(file_.bottom(), file_.size() - 1)));
    else
        setPosition(0);
}

std::optional<KeyCode> Pager::handleKey(KeyCode key) {
    // Handled before the table because left() returns false when nothing is hidden. The window is
    // then left as it is, and the key still counts as used.
    if (key == KeyCode::Left || key == KeyCode::CtrlB) {
        if (file_.left()) draw();
        return std::nullopt;
    }
    // A key the table does not bind is handed back to the caller without a redraw. Every bound key
    // redraws.
    if (!dispatchKey<Pager>(*this, keys(), key)) return key;
    draw();
    return std::nullopt;
}

void Pager::run() {
    // Returns before show, so during shutdown the window never appears and no key is read.
    if (screen().quitting()) return;
    show();
    setCursorVisible(false);
    draw();
    // Esc ends the loop without reaching handleKey. Keys the pager hands back are dropped.
    for (KeyCode key = screen().readKey(); key != KeyCode::Esc; key = screen().readKey())
        (void)handleKey(key);
    hide();
}

std::string findHelpFile(std::string_view fileName, std::string_view quibDir, std::string_view dataDir) {
    // Empty directories are skipped, so an unset quibDir does not turn into a bare file name
    // looked up in the current directory.
    for (std::string_view dir : {quibDir, dataDir}) {
        if (dir.empty()) continue;
        std::string path = joinPath(dir, fileName);
        if (isReadableFile(path)) return path;
    }
    return {};
}

void showHelp(Window& parent, std::string_view fileName, std::string_view quibDir, std::string_view dataDir) {
    std::string path = findHelpFile(fileName, quibDir, dataDir);
    if (path.empty()) return;
    // The interior is inset one cell from each side of the parent; in the tests the frame then
    // lies on the parent's edge.
    Pager pager(parent, 1, 1, parent.width() - 2, parent.height() - 2);
    // openFile can still fail after findHelpFile found the path; run is then skipped and nothing
    // is shown.
    if (pager.openFile(path)) pager.run();
}

}  // namespace quib
