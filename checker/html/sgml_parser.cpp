// The SGML tokenizer: an 18-state machine stepped once per input byte
// (Parse takes runs of bytes that leave the state alone in one go, which
// must and does give the same events; the tests compare the two).
//
// All state lives in the object, so a document may be fed in pieces split
// anywhere.  Names and values are collected in one token buffer that is
// cleared, never freed, so after warming up no byte allocates.  A line feed
// in text is held back until the next byte shows whether it stands before
// an end tag (dropped) or anything else (delivered); line feeds right after
// a start tag are dropped.  Elements of the Literal kind end only at their
// own end tag; everything else inside them is text.
#include <algorithm>
#include <cstring>

#include "checker/html/html.h"

namespace pagemind {
namespace {

enum State : int {
    kText = 0,
    kLiteralEnd = 1,
    kTagName = 2,
    kBeforeAttribute = 3,
    kAttributeName = 4,
    kAfterAttributeName = 5,
    kBeforeValue = 6,
    kUnquotedValue = 7,
    kAfterStartTag = 8,
    kHeldLineFeed = 9,
    kLineFeedBeforeTag = 10,
    kAfterAmpersand = 11,
    kNumericReference = 12,
    kSingleQuotedValue = 13,
    kDoubleQuotedValue = 14,
    kEndTagName = 15,
    kEntityName = 16,
    kSkipToClose = 17,
};

struct NameCharTable {
    bool isName[256] = {};
    constexpr NameCharTable() {
        for (int c = '0'; c <= '9'; ++c) isName[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) isName[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) isName[c] = true;
    }
};
constexpr NameCharTable kNameChars;

inline bool IsNameChar(int c) { return kNameChars.isName[c & 0xFF]; }
inline bool IsBlank(int c) { return c <= 0x20; }
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Case-insensitive three-way comparison of a table name with a key.
int CompareFolded(const char* name, std::string_view key) {
    std::size_t i = 0;
    for (; name[i] != '\0' && i < key.size(); ++i) {
        unsigned char a = FoldLower(name[i]), b = FoldLower(key[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (name[i] == '\0') return i == key.size() ? 0 : -1;
    return 1;
}

int CompareBytes(const char* name, std::string_view key) {
    std::size_t i = 0;
    for (; name[i] != '\0' && i < key.size(); ++i) {
        unsigned char a = name[i], b = key[i];
        if (a != b) return a < b ? -1 : 1;
    }
    if (name[i] == '\0') return i == key.size() ? 0 : -1;
    return 1;
}

// Binary search over a sorted array of names; -1 when absent.
template <typename Compare>
int FindName(int count, std::string_view key, Compare nameAt) {
    int low = 0, high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        int order = nameAt(middle, key);
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

}  // namespace

CSGMLParser::CSGMLParser(const DtdTables* tables) : m_tables(tables) {
    for (int i = 0; i < tables->tagCount; ++i)
        m_longestTagName = std::max(m_longestTagName, std::strlen(tables->tags[i].name));
}

// Runs of bytes that leave the state unchanged are taken in one go; the
// byte that ends a run goes through Step like any other.  Values of
// attributes the tag does not know are not collected: they are dropped
// when they end anyway.
void CSGMLParser::Parse(const char* data, std::size_t length) {
    const char* p = data;
    const char* const end = data + length;
    while (p < end) {
        const char* run = p;
        switch (m_state) {
            case kText:
                while (p < end && *p != '<' && *p != '&' && *p != '\n') ++p;
                if (p != run) OnChars(std::string_view(run, std::size_t(p - run)));
                break;
            case kTagName:
            case kEndTagName:
            case kEntityName:
            case kNumericReference:
                while (p < end && IsNameChar(static_cast<unsigned char>(*p))) ++p;
                m_token.append(run, p);
                break;
            case kAttributeName:
                while (p < end && !IsBlank(static_cast<unsigned char>(*p)) && *p != '>' && *p != '=') ++p;
                m_token.append(run, p);
                break;
            case kUnquotedValue:
                while (p < end && !IsBlank(static_cast<unsigned char>(*p)) && *p != '>') ++p;
                if (m_currentAttribute != -1) m_token.append(run, p);
                break;
            case kSingleQuotedValue:
            case kDoubleQuotedValue: {
                const void* quote =
                    std::memchr(p, m_state == kSingleQuotedValue ? '\'' : '"', std::size_t(end - p));
                p = quote ? static_cast<const char*>(quote) : end;
                if (m_currentAttribute != -1) m_token.append(run, p);
                break;
            }
            case kSkipToClose: {
                const void* close = std::memchr(p, '>', std::size_t(end - p));
                p = close ? static_cast<const char*>(close) : end;
                break;
            }
            default:
                break;
        }
        if (p < end) Step(static_cast<unsigned char>(*p++));
    }
}

void CSGMLParser::PutChar(unsigned char c) { Step(c); }

int CSGMLParser::InnermostKind() const {
    const TagDef* top = m_tagStack.Top();
    return top ? top->kind : CONTENT_NONE;
}

const TagDef* CSGMLParser::FindTag(std::string_view name) const {
    if (name.size() > m_longestTagName) return nullptr;
    int index = FindName(m_tables->tagCount, name, [this](int i, std::string_view key) {
        return CompareFolded(m_tables->tags[i].name, key);
    });
    return index < 0 ? nullptr : &m_tables->tags[index];
}

void CSGMLParser::FindAttribute(std::string_view name) {
    const TagDef* tag = m_currentTag;
    int index = FindName(tag->attributeCount, name, [tag](int i, std::string_view key) {
        return CompareFolded(tag->attributes[i], key);
    });
    m_currentAttribute = index;
    if (index >= 0) {
        m_attributePresent[index] = 1;
        m_attributeValues[index].clear();
    }
}

void CSGMLParser::StoreValue() {
    // A swap, not a copy: the token is cleared right after anyway.
    if (m_currentAttribute != -1) m_attributeValues[m_currentAttribute].swap(m_token);
    m_currentAttribute = -1;
}

// The event comes before the push, so OnStartTag sees the stack of the
// element's parent.
void CSGMLParser::FinishStartTag() {
    OnStartTag(m_currentTag);
    if (m_currentTag->kind != CONTENT_EMPTY && m_currentTag->kind != CONTENT_NOPUSH)
        m_tagStack.Push(m_currentTag);
}

// Pops up to and including the tag.  When the tag is not open, everything
// but the outermost element is closed.
void CSGMLParser::CloseElement(const TagDef* tag) {
    if (tag->kind == CONTENT_EMPTY) return;
    while (!m_tagStack.IsEmpty()) {
        if (m_tagStack.Top() != tag && m_tagStack.GetCount() == 1) return;
        const TagDef* popped = m_tagStack.Pop();
        OnEndTag(popped);
        if (popped == tag) return;
    }
}

// A recognised name swallows the character that ended it; an unknown one is
// passed on as text together with that character.
void CSGMLParser::FinishEntity(int c) {
    int index = FindName(m_tables->entityCount, m_token, [this](int i, std::string_view key) {
        return CompareBytes(m_tables->entities[i], key);
    });
    if (index >= 0) {
        OnEntity(index);
        return;
    }
    OnChar('&');
    for (char t : m_token) OnChar(static_cast<unsigned char>(t));
    OnChar(c);
}

// Inside a Literal element after '<': only "/" plus the element's own name
// (any case) and '>' ends it; anything else turns what was collected into
// text.
void CSGMLParser::LiteralChar(int c) {
    const TagDef* top = m_tagStack.Top();
    m_token += char(c);
    const std::size_t k = m_token.size() - 1;
    const std::size_t nameLength = top ? std::strlen(top->name) : 0;
    if (top && k <= nameLength) {
        char expected = k == 0 ? '/' : top->name[k - 1];
        if (FoldUpper(char(c)) == expected) return;
    } else if (top && k == nameLength + 1 && c == '>') {
        CloseElement(top);
        m_token.clear();
        m_currentAttribute = -1;
        m_state = kText;
        return;
    }
    OnChar('<');
    OnText(m_token);
    m_state = kText;
}

void CSGMLParser::Step(int c) {
    for (;;) {  // a step that hands the character on to another state loops
        switch (m_state) {
            case kText:
                if (c == '&') {
                    int kind = InnermostKind();
                    if (kind == CONTENT_MIXED || kind == CONTENT_ENTITIES) {
                        m_token.clear();
                        m_state = kAfterAmpersand;
                        return;
                    }
                } else if (c == '<') {
                    m_token.clear();
                    m_state = InnermostKind() == CONTENT_LITERAL ? kLiteralEnd : kTagName;
                    return;
                } else if (c == '\n') {
                    m_state = kHeldLineFeed;
                    return;
                }
                OnChar(c);
                return;

            case kLiteralEnd:
                LiteralChar(c);
                return;

            case kTagName: {
                if (IsNameChar(c)) {
                    m_token += char(c);
                    return;
                }
                if (c == '/') {
                    m_state = kEndTagName;
                    return;
                }
                const TagDef* tag = FindTag(m_token);
                if (!tag) {
                    m_state = c == '>' ? kText : kSkipToClose;
                    return;
                }
                m_currentTag = tag;
                for (int i = 0; i < tag->attributeCount; ++i) {
                    m_attributePresent[i] = 0;
                    m_attributeValues[i].clear();
                }
                m_token.clear();
                m_currentAttribute = -1;
                if (c == '>') {
                    FinishStartTag();
                    m_state = kAfterStartTag;
                } else {
                    m_state = kBeforeAttribute;
                }
                return;
            }

            case kBeforeAttribute:
                if (IsBlank(c)) return;
                if (c == '>') {
                    FinishStartTag();
                    m_state = kAfterStartTag;
                    return;
                }
                m_token.assign(1, char(c));
                m_state = kAttributeName;
                return;

            case kAttributeName:
                if (!IsBlank(c) && c != '>' && c != '=') {
                    m_token += char(c);
                    return;
                }
                FindAttribute(m_token);
                m_token.clear();
                if (c == '>') {
                    FinishStartTag();
                    m_state = kAfterStartTag;
                } else {
                    m_state = c == '=' ? kBeforeValue : kAfterAttributeName;
                }
                return;

            case kAfterAttributeName:
                if (IsBlank(c)) return;
                if (c == '>') {
                    FinishStartTag();
                    m_state = kAfterStartTag;
                } else if (c == '=') {
                    m_state = kBeforeValue;
                } else {
                    m_token.assign(1, char(c));
                    m_state = kAttributeName;
                }
                return;

            case kBeforeValue:
                if (IsBlank(c)) return;
                if (c == '>') {
                    FinishStartTag();
                    m_state = kAfterStartTag;
                } else if (c == '\'') {
                    m_state = kSingleQuotedValue;
                } else if (c == '"') {
                    m_state = kDoubleQuotedValue;
                } else {
                    m_token.assign(1, char(c));
                    m_state = kUnquotedValue;
                }
                return;

            case kUnquotedValue:
                if (!IsBlank(c) && c != '>') {
                    if (m_currentAttribute != -1) m_token += char(c);
                    return;
                }
                StoreValue();
                m_token.clear();
                if (c == '>') {
                    FinishStartTag();
                    m_state = kAfterStartTag;
                } else {
                    m_state = kBeforeAttribute;
                }
                return;

            case kSingleQuotedValue:
            case kDoubleQuotedValue:
                if (c == (m_state == kSingleQuotedValue ? '\'' : '"')) {
                    StoreValue();
                    m_token.clear();
                    m_state = kBeforeAttribute;
                } else if (m_currentAttribute != -1) {
                    m_token += char(c);
                }
                return;

            case kAfterStartTag:
                if (c == '\n') return;
                m_state = kText;
                continue;

            case kHeldLineFeed:
                if (c == '<') {
                    m_token.clear();
                    m_state = InnermostKind() == CONTENT_LITERAL ? kLiteralEnd : kLineFeedBeforeTag;
                    return;
                }
                OnChar('\n');
                m_state = kText;
                continue;

            case kLineFeedBeforeTag:
                if (c != '/') OnChar('\n');  // an end tag swallows the line feed
                m_state = kTagName;
                continue;

            case kEndTagName: {
                if (IsNameChar(c)) {
                    m_token += char(c);
                    return;
                }
                const TagDef* tag = m_token.empty() ? m_tagStack.Top() : FindTag(m_token);
                if (tag) {
                    m_currentTag = tag;
                    CloseElement(tag);
                }
                m_token.clear();
                m_currentAttribute = -1;
                m_state = c == '>' ? kText : kSkipToClose;
                return;
            }

            case kSkipToClose:
                if (c == '>') m_state = kText;
                return;

            case kAfterAmpersand:
                if (c == '#') {
                    m_state = kNumericReference;
                    return;
                }
                m_state = kEntityName;
                continue;

            case kEntityName:
                if (IsNameChar(c)) {
                    m_token += char(c);
                    return;
                }
                m_state = kText;
                FinishEntity(c);
                return;

            case kNumericReference:
                if (IsNameChar(c)) {
                    m_token += char(c);
                    return;
                }
                m_state = kText;
                if (!m_token.empty() && m_token[0] >= '0' && m_token[0] <= '9') {
                    // Only the low 8 bits of the decimal value reach a character.
                    unsigned value = 0;
                    for (char d : m_token) {
                        if (d < '0' || d > '9') break;
                        value = (value * 10 + unsigned(d - '0')) & 0xFF;
                    }
                    OnChar(int(value));
                }
                return;
        }
        return;  // unreachable: every state is handled
    }
}

}  // namespace pagemind
