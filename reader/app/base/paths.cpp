/*
 * Builds, trims, creates and resolves file-system paths as plain strings. makePath and
 * absolutePath both apply stripSeparators, so their results carry no trailing '/'. makePath walks
 * the path one prefix at a time with stat and mkdir.
 */
#include "reader/app/base/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quib {

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir);
    // An empty dir yields "/" followed by the name.
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

void stripSeparators(std::string& path) {
    std::size_t keep = path.size();
    while (keep > 1 && path[keep - 1] == '/') --keep;
    path.resize(keep);
}

namespace {

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int makePath(std::string_view path) {
    std::string whole(path);
    stripSeparators(whole);
    if (whole.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Each prefix ending just before a '/' (and the whole path) is one
    // directory to test and, when missing, create.
    for (std::size_t end = 1; end <= whole.size(); ++end) {
        if (end < whole.size() && whole[end] != '/') continue;
        if (whole[end - 1] == '/') continue;  // doubled separator: nothing new to make
        std::string prefix = whole.substr(0, end);
        if (isDirectory(prefix)) continue;
        if (::mkdir(prefix.c_str(), 0777) != 0) {
            // Someone else may have made it meanwhile; that is success.
            if (errno == EEXIST && isDirectory(prefix)) continue;
            // The name exists, but something other than a directory holds it.
            if (errno == EEXIST) errno = ENOTDIR;
            return -1;
        }
    }
    return 0;
}

void cutNewline(std::string& text) {
    std::size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
}

Result<std::string> absolutePath(std::string_view path) {
    if (path.empty()) return Status::invalid("empty path");
    std::error_code ec;
    // When no leading part of the path exists, the result can still be relative, hence the check
    // below.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec) return Status::ioError(ec.value(), "cannot make " + std::string(path) + " absolute");
    if (p.is_relative()) {
        p = std::filesystem::absolute(p, ec);
        if (ec) return Status::ioError(ec.value(), "cannot make " + std::string(path) + " absolute");
    }
    // A trailing '/' from input such as "new/" can survive normalisation, so it is stripped here.
    std::string s = p.lexically_normal().string();
    stripSeparators(s);
    return s;
}

}  // namespace quib
