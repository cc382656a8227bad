// Link extraction from a generated 50 MB bookmarks page: our tokenizer
// against libxml2's HTML parser in SAX push mode and gumbo, each producing
// the (URL, text) pairs of every A element.
//
// The page is made once, before any clock starts, from a fixed seed.  Runs
// are interleaved (ours, libxml2, gumbo, ours, ...); each figure is the
// in-process CPU time of one whole extraction from memory (no I/O, nothing
// synced), reported as MB/s median (min-max).  Results are freed outside
// the clock.
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../bench_util.h"
#include "checker/html/html.h"

namespace {

using Links = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------
// The page

std::string MakeBookmarksPage(std::size_t targetBytes) {
    std::mt19937 random(19950809);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const char* words[] = {"news",  "weather", "recipes", "linux",   "kernel", "guide",  "review", "music",
                           "video", "maps",    "travel",  "science", "python", "garden", "books",  "sports"};
    const char* hosts[] = {"www.example.com", "news.example.org", "blog.example.net", "docs.example.io",
                           "shop.example.co.uk"};
    std::string page;
    page.reserve(targetBytes + 4096);
    page +=
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    int depth = 1, id = 0;
    while (page.size() < targetBytes) {
        std::string indent(std::size_t(depth) * 4, ' ');
        int what = pick(100);
        if (what < 3 && depth < 6) {
            page += indent + "<DT><H3 ADD_DATE=\"" + std::to_string(1600000000 + pick(100000000)) + "\">" +
                    words[pick(16)] + " &amp; " + words[pick(16)] + "</H3>\n" + indent + "<DL><p>\n";
            ++depth;
        } else if (what < 6 && depth > 1) {
            --depth;
            page += std::string(std::size_t(depth) * 4, ' ') + "</DL><p>\n";
        } else if (what < 7) {
            page += indent + "<!-- folder " + std::to_string(id) + " > moved -->\n";
        } else if (what < 8) {
            // Broken markup: an anchor never closed, a stray end tag, bare < and &.
            switch (pick(4)) {
                case 0:
                    page += indent + "<DT><A HREF=http://" + std::string(hosts[pick(5)]) + "/open>unclosed\n";
                    break;
                case 1:
                    page += indent + "<DT>AT&T says 3 < 5 > 4 </I>\n";
                    break;
                case 2:
                    page += indent + "<DT><A HREF='http://single.example/'>single <B>bold</B> quotes</A>\n";
                    break;
                default:
                    page += indent + "<DD>" + words[pick(16)] + " &copy; &#169; &#xA9;\n";
            }
        } else {
            std::string url = "https://" + std::string(hosts[pick(5)]) + "/" + words[pick(16)] + "/" +
                              std::to_string(id) + ".html";
            if (pick(4) == 0)
                url += "?q=" + std::string(words[pick(16)]) + "&amp;page=" + std::to_string(pick(50));
            std::string modified;
            if (pick(3) == 0)
                modified = " LAST_MODIFIED=\"" + std::to_string(1700000000 + pick(100000000)) + "\"";
            page += indent + "<DT><A HREF=\"" + url + "\" ADD_DATE=\"" +
                    std::to_string(1600000000 + pick(100000000)) + "\"" + modified + ">" + words[pick(16)] +
                    " " + words[pick(16)] + (pick(8) == 0 ? " &amp; more" : "") + "</A>\n";
            if (pick(10) == 0) page += indent + "<DD>" + words[pick(16)] + " notes\n";
        }
        ++id;
    }
    while (depth-- > 0) page += "</DL><p>\n";
    return page;
}

// ---------------------------------------------------------------------------
// Ours: the anchor reader, fed in the 1024-byte blocks the program uses.
// Its product is the anchor list itself.

struct Extraction {
    Links links;                                     // the peers' product
    std::unique_ptr<pagemind::CReferences> anchors;  // ours
    std::size_t Count() const { return anchors ? anchors->GetAnchorCount() : links.size(); }
    Links Pairs() const {
        if (!anchors) return links;
        Links pairs;
        for (const auto& anchor : anchors->GetAnchors())
            pairs.emplace_back(anchor->GetURL(), anchor->GetText());
        return pairs;
    }
};

Extraction ExtractOurs(const std::string& page) {
    Extraction result;
    result.anchors = std::make_unique<pagemind::CReferences>();
    pagemind::CHTMLParser parser(&pagemind::HtmlDtd, result.anchors.get());
    for (std::size_t at = 0; at < page.size(); at += 1024)
        parser.Parse(page.data() + at, std::min<std::size_t>(1024, page.size() - at));
    return result;
}

// ---------------------------------------------------------------------------
// libxml2: SAX callbacks on the HTML push parser, 64 KiB chunks.

struct XmlState {
    Links links;
    bool inAnchor = false;
    std::string url, text;
};

void XmlStart(void* ctx, const xmlChar* name, const xmlChar** attributes) {
    auto* s = static_cast<XmlState*>(ctx);
    if (std::strcmp(reinterpret_cast<const char*>(name), "a") != 0) return;
    s->inAnchor = true;
    s->url.clear();
    s->text.clear();
    for (const xmlChar** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(reinterpret_cast<const char*>(a[0]), "href") == 0 && a[1])
            s->url = reinterpret_cast<const char*>(a[1]);
}

void XmlEnd(void* ctx, const xmlChar* name) {
    auto* s = static_cast<XmlState*>(ctx);
    if (!s->inAnchor || std::strcmp(reinterpret_cast<const char*>(name), "a") != 0) return;
    s->links.emplace_back(s->url, s->text);
    s->inAnchor = false;
}

void XmlCharacters(void* ctx, const xmlChar* chars, int length) {
    auto* s = static_cast<XmlState*>(ctx);
    if (s->inAnchor) s->text.append(reinterpret_cast<const char*>(chars), std::size_t(length));
}

Extraction ExtractLibxml2(const std::string& page) {
    htmlSAXHandler sax{};
    sax.startElement = XmlStart;
    sax.endElement = XmlEnd;
    sax.characters = XmlCharacters;
    XmlState state;
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt,
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t at = 0; at < page.size(); at += kChunk)
        htmlParseChunk(ctxt, page.data() + at, int(std::min(kChunk, page.size() - at)), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    htmlFreeParserCtxt(ctxt);
    return {std::move(state.links), nullptr};
}

// ---------------------------------------------------------------------------
// gumbo: the whole tree, then a walk for A elements.

void GumboText(const GumboNode* node, std::string& text) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        text += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            GumboText(static_cast<const GumboNode*>(children.data[i]), text);
    }
}

void GumboWalk(const GumboNode* root, Links& links) {
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        if (node->v.element.tag == GUMBO_TAG_A) {
            const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
            std::string text;
            GumboText(node, text);
            links.emplace_back(href ? href->value : "", std::move(text));
        }
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
}

Extraction ExtractGumbo(const std::string& page) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    Links links;
    GumboWalk(output->root, links);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return {std::move(links), nullptr};
}

// ---------------------------------------------------------------------------

struct Contender {
    const char* name;
    Extraction (*extract)(const std::string&);
    std::vector<double> seconds;
    std::size_t links = 0;
    Links pairs;
};

// The URL with "&amp;" read as "&": the peers decode references in
// attribute values, our anchors keep the URL as written.
std::string Decoded(const std::string& url) {
    std::string decoded;
    for (std::size_t at = 0; at < url.size();) {
        if (url.compare(at, 5, "&amp;") == 0) {
            decoded += '&';
            at += 5;
        } else {
            decoded += url[at++];
        }
    }
    return decoded;
}

// How many URLs two extractions share, as multisets.
std::size_t SameURLs(const Links& ours, const Links& theirs, bool theirsAreOurs) {
    std::vector<std::string> a, b;
    for (const auto& link : ours) a.push_back(Decoded(link.first));
    for (const auto& link : theirs) b.push_back(theirsAreOurs ? Decoded(link.first) : link.first);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return common.size();
}

// CPU time of this thread: the machine is shared, and wall-clock time would
// mostly measure the other users.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string MachineLine() {
    std::string cpu = bench::cpuModel();
    utsname u{};
    uname(&u);
    return std::string("machine: ") + cpu + ", " + u.machine + ", Linux " + u.release;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string page = MakeBookmarksPage(50u * 1000 * 1000);
    const double megabytes = double(page.size()) / 1e6;

    Contender contenders[] = {
        {"pagemind", ExtractOurs, {}, 0, {}},
        {"libxml2 SAX push", ExtractLibxml2, {}, 0, {}},
        {"gumbo", ExtractGumbo, {}, 0, {}},
    };
    // "ours" as the second argument times only our extraction (for tuning).
    const std::size_t count = argc > 2 && std::strcmp(argv[2], "ours") == 0 ? 1 : std::size(contenders);
    xmlInitParser();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            Contender& c = contenders[i];
            double start = CpuSeconds();
            Extraction extraction = c.extract(page);
            c.seconds.push_back(CpuSeconds() - start);
            c.links = extraction.Count();
            if (round == 0) c.pairs = extraction.Pairs();  // freed outside the clock, like the result
        }
    }

    std::printf("%s\n", MachineLine().c_str());
    std::printf(
        "workload: links of a generated bookmarks page, %.1f MB, %d rounds interleaved, "
        "in-process thread CPU time, from memory, nothing synced\n",
        megabytes, rounds);
    double oursMedian = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Contender& c = contenders[i];
        std::sort(c.seconds.begin(), c.seconds.end());
        double median = megabytes / c.seconds[c.seconds.size() / 2];
        if (&c == &contenders[0]) oursMedian = median;
        std::size_t same = SameURLs(contenders[0].pairs, c.pairs, i == 0);
        std::printf("%-18s %8.1f MB/s (%.1f-%.1f)  %zu links, %zu URLs as ours  ours/this %.2fx\n", c.name,
                    median, megabytes / c.seconds.back(), megabytes / c.seconds.front(), c.links, same,
                    oursMedian / median);
    }
    xmlCleanupParser();
    return 0;
}
