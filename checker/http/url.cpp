// Splitting a URL into scheme, host, path, relative text and fragment.
//
// The rules are deliberately simple and positional: the scheme is whatever
// stands before the first colon ahead of any '/' or '#', a host exists only
// after "//" and ends at '/', '?' or '#' (without any user-info before an
// '@'), and everything from the first '#' on is the fragment (up to a second
// '#').  Nothing is decoded or resolved.
#include "checker/http/http.h"

namespace pagemind {

URLParts SplitURL(std::string_view url) {
    URLParts parts;
    std::string_view rest = url;

    // Colons before the first '/' or '#': the first ends the scheme, the
    // last starts the rest.
    for (std::size_t i = 0; i < url.size() && url[i] != '/' && url[i] != '#'; ++i) {
        if (url[i] != ':') continue;
        if (!parts.scheme) parts.scheme = url.substr(0, i);
        rest = url.substr(i + 1);
    }

    // The fragment runs from the first '#' to the next one; the first '#'
    // ends everything else.
    std::size_t hash = url.find('#');
    if (hash != std::string_view::npos) {
        std::string_view after = url.substr(hash + 1);
        parts.fragment = after.substr(0, after.find('#'));
        std::size_t restStart = std::size_t(rest.data() - url.data());
        rest = restStart <= hash ? url.substr(restStart, hash - restStart) : std::string_view();
    }

    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        // The authority ends at the first '/' or '?' ('#' is gone already).
        // A query straight after it is kept as the path's, so that the
        // request asks for "/?q".
        std::string_view host = rest.substr(2);
        std::size_t end = host.find_first_of("/?");
        if (end != std::string_view::npos) {
            parts.path = host.substr(host[end] == '/' ? end + 1 : end);
            host = host.substr(0, end);
        }
        // User-info ("user:password@") is no part of the host: it must
        // reach neither the name lookup nor the Host header.
        std::size_t at = host.rfind('@');
        if (at != std::string_view::npos) host.remove_prefix(at + 1);
        parts.host = host;
    } else if (!rest.empty() && rest[0] == '/') {
        parts.path = rest.substr(1);
    } else if (!rest.empty()) {
        parts.relative = rest;
    }
    return parts;
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] >= 'A' && a[i] <= 'Z' ? a[i] + ('a' - 'A') : a[i]) != lower[i]) return false;
    return true;
}

}  // namespace

bool IsCheckableScheme(std::string_view scheme) {
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

bool IsSecureScheme(std::string_view scheme) { return EqualsNoCase(scheme, "https"); }

std::string GetURLPart(std::string_view url, unsigned flags) {
    const URLParts parts = SplitURL(url);
    const bool delimiters = flags & URLPARTS_DELIMITERS;
    std::string result;
    if ((flags & URLPARTS_SCHEME) && parts.scheme) {
        result += *parts.scheme;
        if (delimiters) result += ':';
    }
    if ((flags & URLPARTS_HOST) && parts.host) {
        if (delimiters) result += "//";
        result += *parts.host;
    }
    if (flags & URLPARTS_PATH) {
        if (parts.path) {
            if (delimiters) result += '/';
            result += *parts.path;
        } else if (parts.relative) {
            result += *parts.relative;
        } else {
            result += '/';
        }
    }
    return result;
}

}  // namespace pagemind
