// checker/http/http.h: what the rest of pagemind may use from the HTTP library.
//
// This is the lowest library of the checker.  It holds the numbered texts
// (every failure in pagemind is the number of the text the user sees), the
// date reading and printing, and the URL splitting; the socket and request
// code builds on these.  Nothing here prints or exits.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace pagemind {

// ---------------------------------------------------------------------------
// Numbered texts

// The number of a user-visible text; 0 means success.  Failures are passed
// around as the text that will eventually be shown.
using TextId = int;

constexpr TextId TEXT_OK = 0;
constexpr TextId IDS_ABOUTBOX = 101;             // "&About Pagemind..."
constexpr TextId IDS_NO_URLS = 102;              // "No URLs were detected"
constexpr TextId IDS_OPEN_INPUT_FAILED = 103;    // "Error opening input file"
constexpr TextId IDS_WRITE_RESULT_FAILED = 104;  // "Error writing result file"
constexpr TextId IDS_STATUS_BASE = 10000;        // plus an HTTP status code
constexpr TextId IDS_CONNECTION_FAILED = 59142;
constexpr TextId IDS_RETRIEVAL_CANCELLED = 59143;
constexpr TextId IDS_SEND_FAILED = 59144;
constexpr TextId IDS_READ_FAILED = 59145;
constexpr TextId IDS_RETRIEVAL_ABORTED = 59146;
constexpr TextId IDS_TIMED_OUT = 59147;
constexpr TextId IDS_SOCKET_CREATE_FAILED = 59148;
constexpr TextId IDS_WINSOCK_INIT_FAILED = 59149;
constexpr TextId IDS_ONLY_U_OPTION = 59150;
// Texts of our own (59151 to 59161 are in exchange.h and stream_socket.h).
constexpr TextId IDS_INPUT_NOT_A_FILE = 59162;     // the anchor document is a pipe, device or directory
constexpr TextId IDS_RESULT_IS_DIRECTORY = 59163;  // the result path names a directory

// The text with the given number; empty when there is none.  The view
// refers to static storage.
std::string_view LoadText(TextId id);

// ---------------------------------------------------------------------------
// Dates

// Seconds since 1970-01-01 00:00:00 UTC, 64 bits wide.
using CalendarTime = std::int64_t;

// Reads a free-form date and time ("Wed, 09 Aug 1995 07:49:37 GMT",
// "8/9/95", "3:15 pm", "95080914", ...) as local wall-clock time, taking
// fields the text leaves out from `now`.  A text that names its zone (GMT,
// UT, UTC, Z, or +hhmm/-hhmm after the time) is read in that zone.  Never
// fails: text without any recognisable part gives 1 January of the current
// year, 00:00:00 local time.
CalendarTime ParseDate(std::string_view text, CalendarTime now);
CalendarTime ParseDate(std::string_view text);  // now := the clock

// The printed date: local time as exactly 24 characters,
// "Wed Aug 09 07:49:37 1995", English names whatever the locale.
std::string FormatPrintedDate(CalendarTime t);

// ---------------------------------------------------------------------------
// URLs

// The parts of a URL; each views the text given to SplitURL and is empty
// (nullopt) when absent.  A present part may be an empty text.
struct URLParts {
    std::optional<std::string_view> scheme;    // before the first colon
    std::optional<std::string_view> host;      // after "//" (and user-info), port included
    std::optional<std::string_view> path;      // after the '/' that follows the host, or from a '?' there
    std::optional<std::string_view> relative;  // the rest when it does not begin with '/'
    std::optional<std::string_view> fragment;  // after the first '#'
};

URLParts SplitURL(std::string_view url);

// True for the schemes the checker visits: "http" and "https" in any
// letter case.
bool IsCheckableScheme(std::string_view scheme);
// True for "https" in any letter case.
bool IsSecureScheme(std::string_view scheme);

// GetURLPart flags.
constexpr unsigned URLPARTS_DELIMITERS = 1;
constexpr unsigned URLPARTS_PATH = 4;
constexpr unsigned URLPARTS_HOST = 8;
constexpr unsigned URLPARTS_SCHEME = 16;

// Scheme, host and path of the URL as the flags ask, in that order, with
// their delimiters when URLPARTS_DELIMITERS is given.  The path part is the
// path, else the relative text, else "/".  The fragment is never included.
std::string GetURLPart(std::string_view url, unsigned flags);

}  // namespace pagemind

// Requests, answers, sockets and the event loop.
#include "checker/http/exchange.h"
