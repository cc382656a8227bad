// checker/html/html.h: what the rest of pagemind may use from the HTML library.
//
// CSGMLParser is a table-driven SGML tokenizer fed byte by byte; it knows
// nothing of HTML beyond the DtdTables handed to it.  CHTMLParser runs it over
// the built-in HTML tables and turns every A element into a CAnchor of a
// CReferences, the anchor list of one checking run.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checker/http/http.h"

namespace pagemind {

// ---------------------------------------------------------------------------
// Tables

// What an element may hold.  Kinds 4 and 7 are understood but unused by the
// HTML tables.
enum ContentKind : int {
    CONTENT_NONE = 0,      // no open element
    CONTENT_EMPTY = 1,     // no content, no end tag, never on the stack
    CONTENT_LITERAL = 2,   // only its own end tag ends it; everything else is text
    CONTENT_ENTITIES = 4,  // like CONTENT_MIXED
    CONTENT_MIXED = 5,     // text, tags and entity references
    CONTENT_NOPUSH = 7,    // never on the stack, like CONTENT_EMPTY
};

constexpr int MAX_ATTRIBUTES = 20;

// One row of a tag table: static data.  Names are upper case; the attribute
// names are in ascending order under case-insensitive comparison.
struct TagDef {
    const char* name;
    const char* const* attributes;
    int attributeCount;  // at most MAX_ATTRIBUTES
    int kind;            // a ContentKind
};

// Tag rows ascending by name (case-insensitive); entity names ascending by
// plain byte comparison.
struct DtdTables {
    const TagDef* tags;
    int tagCount;
    const char* const* entities;
    int entityCount;
};

// The built-in HTML tables: 85 tags, 66 entity names.  Row 0 is A and
// attribute 1 of A is HREF.
extern const DtdTables HtmlDtd;
constexpr int HTML_TAG_A = 0;
constexpr int HTML_ATTRIBUTE_HREF = 1;

// ---------------------------------------------------------------------------
// Tokenizer

// The open elements, innermost last.  The rows are not owned.
class CTagStack {
  public:
    void Push(const TagDef* tag) { m_tags.push_back(tag); }
    const TagDef* Pop() {
        const TagDef* top = m_tags.back();
        m_tags.pop_back();
        return top;
    }
    const TagDef* Top() const { return m_tags.empty() ? nullptr : m_tags.back(); }
    bool IsEmpty() const { return m_tags.empty(); }
    std::size_t GetCount() const { return m_tags.size(); }

  private:
    std::vector<const TagDef*> m_tags;
};

// Feed it a document in pieces of any size with Parse; it reports what it
// sees through the five events, raised from inside Parse.  It never fails:
// malformed markup is skipped or passed on as text by fixed rules.  There
// is no end of input: whatever is pending when the data stops is dropped.
class CSGMLParser {
  public:
    explicit CSGMLParser(const DtdTables* tables);  // tables must outlive the parser
    virtual ~CSGMLParser() = default;
    CSGMLParser(const CSGMLParser&) = delete;
    CSGMLParser& operator=(const CSGMLParser&) = delete;

    void Parse(const char* data, std::size_t length);
    void PutChar(unsigned char c);

  protected:
    // One character of content (0 to 255).
    virtual void OnChar(int /*c*/) {}
    // A run of content characters, none of them '<', '&' or a line feed;
    // the same as OnChar for each of them, which is what it does unless a
    // derived class takes the run at once.
    virtual void OnChars(std::string_view run) {
        for (char c : run) OnChar(static_cast<unsigned char>(c));
    }
    // A run of a Literal element that began with '<' but was not its end tag.
    virtual void OnText(std::string_view /*text*/) {}
    // An element has been popped off the stack.
    virtual void OnEndTag(const TagDef* /*tag*/) {}
    // A recognised entity reference, by index into the entity names.
    virtual void OnEntity(int /*index*/) {}
    // A start tag is complete; its attributes are readable until the next tag.
    virtual void OnStartTag(const TagDef* /*tag*/) {}

    const DtdTables* GetTables() const { return m_tables; }
    const CTagStack& GetTagStack() const { return m_tagStack; }
    bool IsAttributePresent(int index) const { return m_attributePresent[index] != 0; }
    const std::string& GetAttributeValue(int index) const { return m_attributeValues[index]; }

  private:
    void Step(int c);
    void LiteralChar(int c);
    const TagDef* FindTag(std::string_view name) const;
    void FindAttribute(std::string_view name);
    void StoreValue();
    void FinishStartTag();
    void CloseElement(const TagDef* tag);
    void FinishEntity(int c);
    int InnermostKind() const;

    const TagDef* m_currentTag = nullptr;
    int m_currentAttribute = -1;
    std::string m_token;
    CTagStack m_tagStack;
    int m_state = 0;
    int m_attributePresent[MAX_ATTRIBUTES] = {};
    std::string m_attributeValues[MAX_ATTRIBUTES];
    const DtdTables* m_tables;
    std::size_t m_longestTagName = 0;  // a longer token is no tag of the table
};

class CReferences;

// The tokenizer over the HTML tables, filling a CReferences with the A
// elements: their HREF values and the text directly inside them.
class CHTMLParser : public CSGMLParser {
  public:
    CHTMLParser(const DtdTables* tables, CReferences* references);  // neither is owned

  protected:
    void OnChar(int c) override;
    void OnChars(std::string_view run) override;
    void OnText(std::string_view text) override;
    void OnEndTag(const TagDef* tag) override;
    void OnEntity(int index) override;
    void OnStartTag(const TagDef* tag) override;

  private:
    CReferences* m_references;
};

// ---------------------------------------------------------------------------
// Anchors

// One link: the HREF value exactly as written and the text of the element.
class CAnchor {
  public:
    explicit CAnchor(CReferences* owner = nullptr) : m_owner(owner) {}

    void SetURL(std::string_view url) { m_url = url; }
    void SetText(std::string_view text) { m_text = text; }
    // Appends c, except that white space (tab, LF, CR, space) is dropped
    // while the text is still empty.
    void AddChar(char c);
    void AddChars(std::string_view run);  // AddChar for each

    const std::string& GetURL() const { return m_url; }
    const std::string& GetText() const { return m_text; }
    CReferences* GetOwner() const { return m_owner; }  // not owned; null for a temporary

    // <A HREF="url">text</A>, "[Image]" for an empty text.  The URL is kept
    // as written but for '"' (as &quot;); & < > of the text are escaped.
    std::string MakeLink() const;
    static std::string MakeLink(std::string_view url, std::string_view text);

  private:
    std::string m_text;
    std::string m_url;
    CReferences* m_owner;
};

// The anchor list of one run, in document order, with a walking position,
// the visited count and the run's settings.
class CReferences {
  public:
    CReferences() = default;
    CReferences(const CReferences&) = delete;
    CReferences& operator=(const CReferences&) = delete;

    // Reads the anchor document at path in 1024-byte blocks, as far as its
    // size when opened.  Returns IDS_OPEN_INPUT_FAILED when it cannot be
    // opened or read to its end (the anchors are then of no use),
    // IDS_INPUT_NOT_A_FILE for anything but a regular file (a pipe or device
    // could be read forever), else TEXT_OK.
    TextId ReadAnchorDocument(const std::string& path);

    // Called by the parser.  A second BeginAnchor before EndAnchor discards
    // the first anchor; characters and ends without an anchor are ignored.
    void BeginAnchor(std::string_view url);
    void AddAnchorChar(char c);
    void AddAnchorChars(std::string_view run);  // AddAnchorChar for each
    void EndAnchor();

    // Walking the list.  NextAnchor returns the anchor at the position (the
    // list keeps owning it), moves on and counts it as visited.
    void BeginIteration() { m_position = m_anchors.begin(); }
    bool AtEnd() const { return m_position == m_anchors.end(); }
    CAnchor* NextAnchor();
    // The next NextAnchor returns this anchor; the list takes ownership.
    void InsertNextAnchor(std::unique_ptr<CAnchor> anchor);

    int GetVisitedCount() const { return m_visited; }
    std::size_t GetAnchorCount() const { return m_anchors.size(); }
    const std::list<std::unique_ptr<CAnchor>>& GetAnchors() const { return m_anchors; }

    // The time-out as entered, in seconds; 0 stands for 999 seconds.
    void SetTimeoutSeconds(int seconds) { m_timeout = (seconds <= 0 ? 999 : seconds) * 1000; }

    // Run settings, stored by the run before the page head is written.
    std::string m_resultPath;
    int m_timeout = 0;              // milliseconds allowed for each step of one retrieval
    bool m_includeUnknown = false;  // list documents without a usable date and failures
    CalendarTime m_since = 0;       // documents modified at or after this are listed

  private:
    std::list<std::unique_ptr<CAnchor>> m_anchors;
    std::unique_ptr<CAnchor> m_currentAnchor;
    std::list<std::unique_ptr<CAnchor>>::iterator m_position = m_anchors.end();
    int m_visited = 0;
};

}  // namespace pagemind
