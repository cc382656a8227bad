#include "reader/app/options.h"

#include <climits>
#include <cstring>
#include <optional>

namespace quib {

int getopt::next(int argc, char* const argv[], const char* letters) {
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
    const char* spec = letter == ':' ? nullptr : std::strchr(letters, letter);
    if (spec == nullptr) {
        if (printErrors) std::fprintf(errors, "%s%s%c\n", program, ": illegal option -- ", letter);
        if (word[++position] == '\0') {
            ++index;
            position = 1;
        }
        return '?';
    }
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

namespace {

// The first character of text when it is a UTF-8 sequence of two to four
// bytes (what a UTF-8 terminal passes for a character above ASCII); else 0.
char32_t firstUtf8Character(const char* text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    int length;
    char32_t ch;
    if (b[0] >= 0xC2 && b[0] <= 0xDF) {
        length = 2;
        ch = b[0] & 0x1F;
    } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
        length = 3;
        ch = b[0] & 0x0F;
    } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
        length = 4;
        ch = b[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((b[i] & 0xC0) != 0x80) return 0;
        ch = (ch << 6) | (b[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < kSmallest[length] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return 0;
    return ch;
}

}  // namespace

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
                options.columnSeparatorCharacter = firstUtf8Character(scanner.argument);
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
    if (options.columnSeparatorCharacter == 0) return;
    std::optional<std::uint8_t> byte = unicodeToCodePage(page, options.columnSeparatorCharacter);
    options.columnSeparator = byte && *byte != 0 ? *byte : StartOptions{}.columnSeparator;
}

RowRange rootWindowRows(int requested, int screenRows) {
    if (requested > 0 && requested < screenRows) return {0, requested - 1};
    if (requested < 0 && -requested < screenRows) return {screenRows + requested, screenRows - 1};
    return {0, screenRows - 1};
}

}  // namespace quib
