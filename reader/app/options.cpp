/*
 * Scans command-line options and turns them into quib's start options. getopt::next walks argv one
 * letter at a time, keeping index and position in the object, so successive calls carry on through
 * grouped letters such as "-bs". Option arguments are taken either from the same word or from the
 * next one. scanOptions drives the scanner over kQuibOptionLetters and stops at the first '?'.
 * resolveColumnSeparator later maps a UTF-8 separator to a code page byte, and rootWindowRows
 * turns the -h count into a row range.
 */
#include "reader/app/options.h"

#include <climits>
#include <cstring>
#include <optional>

namespace quib {

int getopt::next(int argc, char* const argv[], const char* letters) {
    // Position 1 means a fresh word, so the end tests run only there; inside a word, scanning just
    // continues with the next letter.
    if (position == 1) {
        if (index >= argc || argv[index] == nullptr || argv[index][0] != '-' || argv[index][1] == '\0')
            return kEnd;
        if (std::strcmp(argv[index], "--") == 0) {
            ++index;
            return kEnd;
        }
    }
    const char* word = argv[index];
    const char* program = (argc > 0 && argv[0]) ? argv[0] : "quib";
    char letter = word[position];
    // ':' marks an argument inside the letter string, so strchr would match it; it is rejected as
    // an option letter instead.
    const char* spec = letter == ':' ? nullptr : std::strchr(letters, letter);
    if (spec == nullptr) {
        if (printErrors) std::fprintf(errors, "%s%s%c\n", program, ": illegal option -- ", letter);
        // Only the unknown letter is skipped; when it was the word's last, the scanner moves to
        // the next word.
        if (word[++position] == '\0') {
            ++index;
            position = 1;
        }
        return '?';
    }
    // "-a10" takes "10" from the same word; "-a" followed by "10" takes the next word whole, even
    // one beginning with '-'.
    if (spec[1] == ':') {
        if (word[position + 1] != '\0') {
            argument = &word[position + 1];
            ++index;
        } else if (++index >= argc) {
            if (printErrors)
                std::fprintf(errors, "%s%s%c\n", program, ": option requires an argument -- ", letter);
            position = 1;
            argument = nullptr;
            return '?';
        } else {
            argument = argv[index++];
        }
        position = 1;
    } else {
        if (word[++position] == '\0') {
            position = 1;
            ++index;
        }
        argument = nullptr;
    }
    return letter;
}

bool scanOptions(int argc, char* const argv[], StartOptions& options, std::FILE* errors) {
    getopt scanner;
    scanner.errors = errors;
    for (int c; (c = scanner.next(argc, argv, kQuibOptionLetters)) != getopt::kEnd;) {
        switch (c) {
            case 'a':
                options.readAhead = int(parseDecimal(scanner.argument));
                break;
            case 'b':
                options.directVideo = false;
                break;
            case 'c':
                // An empty argument has no first character; a NUL separator
                // would end every list line early, so the default stays.
                if (scanner.argument[0] == '\0') break;
                options.columnSeparator = std::uint8_t(scanner.argument[0]);
                // Bytes of 0x80 and above are kept as a code point for later mapping; when
                // decoding fails, value_or(0) leaves the raw first byte as the separator.
                if (std::uint8_t(scanner.argument[0]) >= 0x80) {
                    // A character above ASCII, as a UTF-8 terminal passes it.
                    std::size_t length;
                    options.columnSeparatorCharacter = decodeUtf8(scanner.argument, length).value_or(0);
                }
                break;
            case 'f':
                options.startMode = StartMode::Folders;
                break;
            case 'h':
                options.screenRows = int(parseDecimal(scanner.argument, -INT_MAX, INT_MAX));
                break;
            case 'm':
                options.startMode = StartMode::Inbox;
                break;
            case 'r':
                options.startMode = StartMode::Replies;
                break;
            case 's':
                options.restricted = true;
                break;
            default:
                return false;  // '?': the scanner has said why
        }
    }
    return true;
}

void resolveColumnSeparator(StartOptions& options, CodePage page) {
    // Zero means no character above ASCII was given, so the byte set while scanning stays.
    if (options.columnSeparatorCharacter == 0) return;
    std::optional<std::uint8_t> byte = unicodeToCodePage(page, options.columnSeparatorCharacter);
    // A missing or NUL byte falls back to the default from a fresh StartOptions.
    options.columnSeparator = byte && *byte != 0 ? *byte : StartOptions{}.columnSeparator;
}

RowRange rootWindowRows(int requested, int screenRows) {
    // On 25 rows, 10 gives rows 0 to 9, -10 gives rows 15 to 24, and 0, 25 or -25 give the whole
    // screen, 0 to 24.
    if (requested > 0 && requested < screenRows) return {0, requested - 1};
    if (requested < 0 && -requested < screenRows) return {screenRows + requested, screenRows - 1};
    return {0, screenRows - 1};
}

}  // namespace quib
