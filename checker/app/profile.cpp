// The settings file: an INI file whose [Main] section holds the five
// settings of a run.  Reading is forgiving (any bytes give some settings and
// never a crash); writing keeps every line it does not own and replaces the
// file atomically, so a crash or a full disk leaves the old file whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "checker/app/app.h"

namespace pagemind {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "[Name]" gives Name; anything else nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    return TrimBlanks(line.substr(1, line.size() - 2));
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string DefaultProfilePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.config";
    }
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/pagemind/pagemind.ini";
}

bool CProfile::Load(const std::string& path) {
    m_path = path;
    m_lines.clear();
    m_readFailure.clear();
    // Not blocking in open: a named pipe would wait there for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Not there (or a file where a directory belongs): nothing to keep.
        if (errno != ENOENT && errno != ENOTDIR) m_readFailure = std::strerror(errno);
        return false;
    }
    struct stat st;
    std::string text;
    if (::fstat(fd, &st) != 0) {
        m_readFailure = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        m_readFailure = "not a regular file";
    } else {
        char block[4096];
        for (;;) {
            ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) m_readFailure = std::strerror(errno);
            if (n <= 0) break;
            text.append(block, std::size_t(n));
        }
    }
    ::close(fd);
    if (!m_readFailure.empty()) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        m_lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return true;
}

std::optional<std::string> CProfile::GetString(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const std::string& line : m_lines) {
        if (auto name = SectionName(line)) {
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (SameName(TrimBlanks(std::string_view(line).substr(0, eq)), key))
            return std::string(TrimBlanks(std::string_view(line).substr(eq + 1)));
    }
    return std::nullopt;
}

std::string CProfile::GetString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto value = GetString(section, key);
    return value ? *value : std::string(fallback);
}

int CProfile::GetInt(std::string_view section, std::string_view key, int fallback) const {
    auto value = GetString(section, key);
    if (!value) return fallback;
    // Like the profile functions this file format comes from: leading digits,
    // an optional sign; anything else reads as 0.
    std::string_view v = *value;
    int result = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), result);
    if (r.ec == std::errc::result_out_of_range) return v.starts_with('-') ? -2147483647 - 1 : 2147483647;
    return r.ec == std::errc() ? result : 0;
}

void CProfile::SetString(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    std::size_t sectionEnd = std::string::npos;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (auto name = SectionName(m_lines[i])) {
            if (inSection) break;
            inSection = SameName(*name, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = m_lines[i].find('=');
        if (eq != std::string::npos &&
            SameName(TrimBlanks(std::string_view(m_lines[i]).substr(0, eq)), key)) {
            m_lines[i] = line;
            return;
        }
        if (!TrimBlanks(m_lines[i]).empty()) sectionEnd = i + 1;
    }
    if (sectionEnd == std::string::npos) {
        if (!m_lines.empty() && !TrimBlanks(m_lines.back()).empty()) m_lines.push_back("");
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(line);
        return;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), line);
}

bool CProfile::Save() const {
    // What could not be read may hold settings of the user's that these
    // lines do not: replacing it would lose them.
    if (!m_readFailure.empty()) return false;
    std::size_t slash = m_path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : m_path.substr(0, slash);
    if (slash != std::string::npos && !MakeDirectories(dir)) return false;
    // A settings file that is a symbolic link (kept with the user's other
    // dotfiles, say) stays one: the file it points to is replaced.
    std::string target = m_path;
    if (char* resolved = ::realpath(m_path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
        std::size_t targetSlash = target.find_last_of('/');
        dir = targetSlash == 0 ? "/" : target.substr(0, targetSlash);
    }
    // A temporary of its own (created new, mode 0600): a file of that name
    // that is not ours, or a second run saving at the same moment, is never
    // written over.
    std::string tmp = target + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    for (const std::string& line : m_lines) text += line + "\n";
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string SettingsNotSavedText(const CProfile& profile) {
    if (!profile.ReadFailure().empty())
        return "The settings were not saved: " + profile.Path() + " could not be read (" +
               profile.ReadFailure() + "), so it is left as it was.";
    return {};
}

std::string SettingsUnreadableText(const CProfile& profile) {
    if (profile.ReadFailure().empty()) return {};
    return "The settings file " + profile.Path() + " could not be read (" + profile.ReadFailure() +
           "): the defaults are used, and the file will not be replaced.";
}

CSettings ReadSettings(const CProfile& profile) {
    CSettings s;
    s.date = profile.GetString(kSection, "Date", "");
    s.result = profile.GetString(kSection, "Result", "");
    s.localAnchor = profile.GetString(kSection, "LocalAnchor", "");
    s.timeOut = std::to_string(profile.GetInt(kSection, "TimeOut", 10));
    s.noDate = profile.GetInt(kSection, "NoDate", 1) != 0;
    s.insecure = profile.GetInt(kSection, "Insecure", 0) != 0;
    return s;
}

void StoreSettings(CProfile& profile, const CSettings& s, std::optional<int> timeOut) {
    // A line end in a value would break the file apart: such a value is not stored.
    auto set = [&](std::string_view key, const std::string& value) {
        if (value.find_first_of("\r\n") == std::string::npos) profile.SetString(kSection, key, value);
    };
    set("Result", AbsolutePath(s.result));
    set("LocalAnchor", AbsolutePath(s.localAnchor));
    if (timeOut) set("TimeOut", std::to_string(*timeOut));
    set("NoDate", s.noDate ? "1" : "0");
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(std::strlen(cwd.c_str()));
    // Lexically: "." segments and empty ones go, ".." takes back one.
    std::vector<std::string> parts;
    auto add = [&parts](std::string_view text) {
        std::size_t i = 0;
        while (i <= text.size()) {
            std::size_t slash = text.find('/', i);
            std::string_view seg = text.substr(i, slash == std::string_view::npos ? slash : slash - i);
            if (seg == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!seg.empty() && seg != ".") {
                parts.emplace_back(seg);
            }
            if (slash == std::string_view::npos) break;
            i = slash + 1;
        }
    };
    add(cwd);
    add(path);
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::optional<int> ValidateTimeOut(std::string_view text, std::string& message) {
    std::string_view t = TrimBlanks(text);
    int value = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || r.ptr != t.data() + t.size() ||
        (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
        message = kMsgEnterInteger;
        return std::nullopt;
    }
    if (r.ec == std::errc::result_out_of_range || value < 0 || value > 9999) {
        message = kMsgEnterIntegerRange;
        return std::nullopt;
    }
    return value;
}

}  // namespace pagemind
