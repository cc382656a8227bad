// The numbered texts of pagemind.  The numbers are the ones the user-visible
// messages have always had, so a failure can travel as its number.
#include <algorithm>
#include <iterator>

#include "checker/http/http.h"

namespace pagemind {
namespace {

// One table entry: a text number and its text. The text is a literal, so a view of it stays valid
// for the whole program.
struct NumberedText {
    // The HTTP status entries are written as raw numbers. The tests look them up as
    // IDS_STATUS_BASE plus the status code, so 10404 is the text for status 404.
    TextId id;
    std::string_view text;
};

// Ascending by number for the binary search.
constexpr NumberedText kTexts[] = {
    {IDS_ABOUTBOX, "&About Pagemind..."},
    {IDS_NO_URLS, "No URLs were detected"},
    {IDS_OPEN_INPUT_FAILED, "Error opening input file"},
    {IDS_WRITE_RESULT_FAILED, "Error writing result file"},
    {10400, "Client Error: 400. Bad Request."},
    {10401, "Client error: 401. Unathorized."},
    {10402, "Client error: 402. Payment Required."},
    {10403, "Client error: 403. Forbidden."},
    {10404, "Client error: 404. Not Found."},
    {10405, "Client error: 405. Method Not Allowed."},
    {10406, "Client error: 406. None Acceptable."},
    {10407, "Client error: 407. Proxy Authentication Required."},
    {10408, "Client error: 408. Request Timeout."},
    {10500, "Server Error: 500. Internal Server Error."},
    {10501, "Server Error: 501. Not Implemented."},
    {10502, "Server Error: 502. Bad Gateway."},
    {10503, "Server Error: 503. Service Unavailable."},
    {10504, "Server Error: 504. Gateway Timeout."},
    {IDS_CONNECTION_FAILED, "Connection Failed"},
    {IDS_RETRIEVAL_CANCELLED, "Retrieval cancelled at user request"},
    {IDS_SEND_FAILED, "Failed to send request"},
    {IDS_READ_FAILED, "Read response failed"},
    {IDS_RETRIEVAL_ABORTED, "Retrieval aborted at user request"},
    {IDS_TIMED_OUT, "Retrieval timed out"},
    {IDS_SOCKET_CREATE_FAILED, "Socket creation failed"},
    {IDS_WINSOCK_INIT_FAILED, "WinSock couldn't initialize"},
    {IDS_ONLY_U_OPTION, "The only valid command line option is '-u': run unattended."},
    {IDS_TOO_MANY_MOVES, "Moved too many times"},
    {IDS_CLIENT_ERROR, "Client error: the server refused the request."},
    {IDS_SERVER_ERROR, "Server Error: the server could not answer the request."},
    {IDS_TLS_EXPIRED, "Secure connection refused: the server's certificate has expired."},
    {IDS_TLS_NOT_YET_VALID, "Secure connection refused: the server's certificate is not valid yet."},
    {IDS_TLS_WRONG_HOST, "Secure connection refused: the server's certificate is for another host name."},
    {IDS_TLS_UNKNOWN_ISSUER,
     "Secure connection refused: the server's certificate is from an unknown issuer."},
    {IDS_TLS_NOT_VERIFIED, "Secure connection refused: the server's certificate could not be verified."},
    {IDS_TLS_HANDSHAKE_FAILED, "Secure connection failed: the TLS handshake did not complete."},
    {IDS_TLS_SETUP_FAILED, "Secure connection not attempted: the trusted certificates could not be loaded."},
    {IDS_TLS_LIBRARY_MISSING,
     "Secure connection not attempted: the TLS library (libssl) could not be loaded."},
    {IDS_INPUT_NOT_A_FILE, "Error opening input file: it is not a regular file"},
    {IDS_RESULT_IS_DIRECTORY, "Error writing result file: the result file is a directory"},
};

// The order is checked at compile time, so an entry added out of place breaks the build instead of
// silently making lower_bound miss entries. is_sorted still allows equal numbers; if there were
// duplicates, the lookup would return the first one.
static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const NumberedText& a, const NumberedText& b) { return a.id < b.id; }));

}  // namespace

// Finds the text for a number by binary search over the sorted table. An unknown number, such as
// IDS_STATUS_BASE + 200 or TEXT_OK, gives an empty view, which callers can tell apart because no
// entry's text is empty.
std::string_view LoadText(TextId id) {
    // The comparison takes the entry first and the key second, which is the order lower_bound
    // expects. The result is the first entry whose number is not below id.
    auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                               [](const NumberedText& t, TextId key) { return t.id < key; });
    // For 10409, lower_bound stops at 10500, so the number check rejects it. A number above every
    // entry yields the end iterator.
    if (it == std::end(kTexts) || it->id != id) return {};
    // Returns a view into the static table, so it stays valid as long as the program runs.
    return it->text;
}

}  // namespace pagemind
