/*
 * Builds the text of each file of an EPUB book from its metadata and sections, and hands them to
 * the archive as zip entries in EpubEntries, where each entry holds a function that builds its
 * text. The container file points at OEBPS/content.opf. That package file lists the navigation
 * page, the NCX, the stylesheet and one page per section. All of these agree on page names through
 * SectionFileName. The two tables of contents share the volume-and-chapter grouping made by
 * TableOfContents, and every piece of book text goes through XmlText before it reaches markup.
 */
#include "text/epub_document.h"

#include <array>

namespace mojing {
namespace {

// Shared opening of every XML file here; the trailing newline keeps the following markup on its
// own line.
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The table of contents: volumes hold the chapters that follow them.
struct TocEntry {
    // Index into the sections vector of the section this entry links to.
    std::size_t section;
    // Section indices, not entry indices, of the chapters nested under a volume; empty for
    // anything else.
    std::vector<std::size_t> children;
};

// One pass over the sections. A chapter joins the latest entry only while a volume is open; any
// other kind starts a new top-level entry and opens or closes the volume. Example: kinds Opening,
// Chapter, Volume, Chapter, Chapter, Volume give entries {0}, {1}, {2: 3, 4}, {5}. A chapter
// before the first volume stays top-level.
std::vector<TocEntry> TableOfContents(const std::vector<Section>& sections) {
    std::vector<TocEntry> entries;
    bool inVolume = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionKind kind = sections[i].kind;
        if (kind == SectionKind::Chapter && inVolume) {
            entries.back().children.push_back(i);
            continue;
        }
        // Set before the push so that the next chapter attaches to this entry only when it is a
        // volume.
        inVolume = kind == SectionKind::Volume;
        entries.push_back({i, {}});
    }
    return entries;
}

// The opening section, and any section without a title, borrows the book title, so no link or
// heading is ever left empty.
std::string SectionTitle(const EpubMetadata& metadata, const Section& section) {
    return section.kind == SectionKind::Opening || section.title.empty() ? metadata.title
                                                                         : section.title;
}

// Shared head of the XHTML pages. The language fills both xml:lang and lang. An empty styleSheet
// leaves out the link, as the navigation page does.
std::string HtmlStart(const EpubMetadata& metadata, std::string_view title,
                      std::string_view styleSheet) {
    std::string text(kXmlDeclaration);
    text +=
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"";
    text += XmlText(metadata.language) + "\" lang=\"" + XmlText(metadata.language) + "\">\n";
    text += "<head>\n<title>" + XmlText(title) + "</title>\n";
    if (!styleSheet.empty()) {
        text += "<link rel=\"stylesheet\" type=\"text/css\" href=\"";
        text += styleSheet;
        text += "\"/>\n";
    }
    text += "</head>\n";
    return text;
}

// With entries given, items are indices into entries and each entry's children are listed one
// level down. In that recursive call entries is null, so the children are read as section indices
// and the nesting stops at two levels.
void AppendNavList(std::string& text, const EpubMetadata& metadata,
                   const std::vector<Section>& sections, const std::vector<std::size_t>& items,
                   const std::vector<TocEntry>* entries) {
    text += "<ol>\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // This is where the two readings of items split: an entry index is mapped to its section,
        // while a plain section index is used as it is.
        const std::size_t section = entries != nullptr ? (*entries)[items[i]].section : items[i];
        text += "<li><a href=\"" + SectionFileName(section) + "\">" +
                XmlText(SectionTitle(metadata, sections[section])) + "</a>";
        if (entries != nullptr && !(*entries)[items[i]].children.empty()) {
            text += "\n";
            AppendNavList(text, metadata, sections, (*entries)[items[i]].children, nullptr);
        }
        text += "</li>\n";
    }
    text += "</ol>\n";
}

// Ids and playOrder come from the section index plus one, so they are unique across both levels
// and follow reading order. Section 0 gets id n1 and playOrder 1.
void AppendNavPoint(std::string& text, const EpubMetadata& metadata,
                    const std::vector<Section>& sections, std::size_t section,
                    const std::vector<std::size_t>& children) {
    const std::string number = std::to_string(section + 1);
    text += "<navPoint id=\"n" + number + "\" playOrder=\"" + number + "\"><navLabel><text>" +
            XmlText(SectionTitle(metadata, sections[section])) +
            "</text></navLabel><content src=\"" + SectionFileName(section) + "\"/>";
    // Children are passed no children of their own, so the NCX has the same two-level limit as the
    // navigation page.
    for (std::size_t child : children) AppendNavPoint(text, metadata, sections, child, {});
    text += "</navPoint>\n";
}

}  // namespace

// Bytes that need a look: markup, control characters, and the first bytes of U+0080 to U+009F
// and of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> kNeedsALook = [] {
    // Value-initialised to all false; only the bytes set below make XmlText leave its fast path.
    std::array<bool, 256> table{};
    // Tab, line feed and carriage return stay; every other byte below 0x20 is flagged.
    for (int c = 0; c < 0x20; ++c) table[c] = c != '\t' && c != '\n' && c != '\r';
    // The lead bytes 0xC2 and 0xEF are only candidates; XmlText checks the bytes after them before
    // dropping anything.
    for (const int c : {int{'&'}, int{'<'}, int{'>'}, 0x7F, 0xC2, 0xEF}) table[c] = true;
    return table;
}();

// Copies unflagged runs whole and only rewrites at flagged bytes. A flagged byte with no
// replacement is simply dropped. For example, "a<b" becomes "a&lt;b", and "x", 0xC2 0x85, "y"
// becomes "xy".
std::string XmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Most bytes take this branch, which keeps plain text to one table lookup per byte.
        if (!kNeedsALook[bytes[i]]) continue;
        const unsigned char c = bytes[i];
        std::string_view replacement;
        std::size_t skip = 1;
        if (c == '&') {
            replacement = "&amp;";
        } else if (c == '<') {
            replacement = "&lt;";
        } else if (c == '>') {
            replacement = "&gt;";
        } else if (c == 0xC2) {
            // A 0xC2 at the end of the text, or one followed by a byte above 0x9F, is kept as part
            // of the current run.
            if (i + 1 >= size || bytes[i + 1] > 0x9F) continue;
            skip = 2;  // U+0080 to U+009F
        } else if (c == 0xEF) {
            // Only 0xEF 0xBF followed by 0xBE or higher is dropped. Other three-byte characters
            // starting with 0xEF pass through.
            if (i + 2 >= size || bytes[i + 1] != 0xBF || bytes[i + 2] < 0xBE) continue;
            skip = 3;  // U+FFFE, U+FFFF
        }
        // Flush the clean run before the flagged byte; controls and 0x7F reach here with an empty
        // replacement, so they vanish.
        out.append(text.data() + runStart, i - runStart);
        out += replacement;
        // Steps over the rest of a multi-byte sequence; together with the loop's ++i it lands just
        // past it.
        i += skip - 1;
        runStart = i + 1;
    }
    out.append(text.data() + runStart, size - runStart);
    return out;
}

// Numbers start at 1 and are padded to at least four digits: index 0 gives text/s0001.xhtml. Index
// 12344 gives text/s12345.xhtml, which is longer than four digits but still unique.
std::string SectionFileName(std::size_t index) {
    std::string number = std::to_string(index + 1);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    return "text/s" + number + ".xhtml";
}

std::string ContainerDocument() {
    return std::string(kXmlDeclaration) +
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "<rootfiles>\n"
           "<rootfile full-path=\"OEBPS/content.opf\" "
           "media-type=\"application/oebps-package+xml\"/>\n"
           "</rootfiles>\n"
           "</container>\n";
}

std::string StyleSheet() {
    return "body { margin: 0 0.5em; }\n"
           "h1, h2 { text-align: center; margin: 1em 0; }\n"
           "p { text-indent: 2em; margin: 0 0 0.3em 0; line-height: 1.6; }\n";
}

std::string PackageDocument(const EpubMetadata& metadata, const std::vector<Section>& sections) {
    std::string text(kXmlDeclaration);
    text +=
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"bookid\" xml:lang=\"" +
        XmlText(metadata.language) + "\">\n";
    text += "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    text += "<dc:identifier id=\"bookid\">" + XmlText(metadata.identifier) + "</dc:identifier>\n";
    text += "<dc:title>" + XmlText(metadata.title) + "</dc:title>\n";
    if (!metadata.author.empty()) {
        text += "<dc:creator id=\"author\">" + XmlText(metadata.author) + "</dc:creator>\n";
    }
    text += "<dc:language>" + XmlText(metadata.language) + "</dc:language>\n";
    text += "<meta property=\"dcterms:modified\">" + XmlText(metadata.modified) + "</meta>\n";
    text += "</metadata>\n<manifest>\n";
    text +=
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/>\n";
    text += "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
    text += "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
    // The manifest ids s1, s2, … use the same index plus one as the file names, so the spine below
    // can refer to them by position.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        text += "<item id=\"s" + std::to_string(i + 1) + "\" href=\"" + SectionFileName(i) +
                "\" media-type=\"application/xhtml+xml\"/>\n";
    }
    text += "</manifest>\n<spine toc=\"ncx\">\n";
    // The spine lists every section in vector order, which sets the reading order.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        text += "<itemref idref=\"s" + std::to_string(i + 1) + "\"/>\n";
    }
    text += "</spine>\n</package>\n";
    return text;
}

std::string NavigationDocument(const EpubMetadata& metadata, const std::vector<Section>& sections) {
    const std::vector<TocEntry> entries = TableOfContents(sections);
    // The top level of the list is every entry, in order, given by entry index.
    std::vector<std::size_t> top(entries.size());
    for (std::size_t i = 0; i < top.size(); ++i) top[i] = i;
    // Empty stylesheet: the navigation page sits beside style.css but links none.
    std::string text = HtmlStart(metadata, "目录", "");
    text += "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n";
    AppendNavList(text, metadata, sections, top, &entries);
    text += "</nav>\n</body>\n</html>\n";
    return text;
}

std::string NcxDocument(const EpubMetadata& metadata, const std::vector<Section>& sections) {
    const std::vector<TocEntry> entries = TableOfContents(sections);
    bool nested = false;
    // The depth is 2 as soon as any volume has chapters under it, otherwise 1.
    for (const TocEntry& entry : entries) nested = nested || !entry.children.empty();
    std::string text(kXmlDeclaration);
    text += "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
            XmlText(metadata.language) + "\">\n<head>\n";
    text += "<meta name=\"dtb:uid\" content=\"" + XmlText(metadata.identifier) + "\"/>\n";
    text += std::string("<meta name=\"dtb:depth\" content=\"") + (nested ? "2" : "1") + "\"/>\n";
    text +=
        "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
        "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n";
    text += "<docTitle><text>" + XmlText(metadata.title) + "</text></docTitle>\n";
    if (!metadata.author.empty()) {
        text += "<docAuthor><text>" + XmlText(metadata.author) + "</text></docAuthor>\n";
    }
    text += "<navMap>\n";
    for (const TocEntry& entry : entries) {
        AppendNavPoint(text, metadata, sections, entry.section, entry.children);
    }
    text += "</navMap>\n</ncx>\n";
    return text;
}

std::string SectionDocument(const EpubMetadata& metadata, const Section& section) {
    const std::string title = SectionTitle(metadata, section);
    std::string text = HtmlStart(metadata, title, "../style.css");
    // The extra eighth of the body's size is room for escapes and paragraph tags, so most pages
    // fill without a second allocation.
    text.reserve(text.size() + section.body.size() + section.body.size() / 8 + 256);
    text += "<body>\n";
    // Volumes get h1 and other titled kinds get h2. The opening gets no heading here, because its
    // title is the book's own.
    if (section.kind == SectionKind::Volume) {
        text += "<h1>" + XmlText(title) + "</h1>\n";
    } else if (section.kind != SectionKind::Opening) {
        text += "<h2>" + XmlText(title) + "</h2>\n";
    }
    bool any = false;
    for (std::size_t start = 0; start < section.body.size();) {
        std::size_t end = section.body.find('\n', start);
        if (end == std::string_view::npos) end = section.body.size();
        const std::string_view line = TrimLine(section.body.substr(start, end - start));
        // Moving past the line feed lets a trailing newline end the loop without producing an
        // extra empty line.
        start = end + 1;
        const std::string escaped = XmlText(line);
        // Checked after escaping too, so a line whose every byte XmlText drops makes no empty
        // paragraph.
        if (TrimLine(escaped).empty()) continue;
        text += "<p>";
        text += escaped;
        text += "</p>\n";
        any = true;
    }
    // A page with neither heading nor paragraph would be empty to a reader.
    if (!any && section.kind == SectionKind::Opening) text += "<h1>" + XmlText(title) + "</h1>\n";
    text += "</body>\n</html>\n";
    return text;
}

// The lambdas hold references to metadata and sections but copy i, so each page entry keeps its
// own index after the loop moves on.
std::vector<platform::ZipEntry> EpubEntries(const EpubMetadata& metadata,
                                            const std::vector<Section>& sections) {
    std::vector<platform::ZipEntry> entries;
    // Room for the six fixed files plus one page per section.
    entries.reserve(sections.size() + 6);
    // The mimetype entry alone is marked false, and it comes first, as the header requires for the
    // archive.
    entries.push_back({"mimetype", false, [] { return std::string("application/epub+zip"); }});
    entries.push_back({"META-INF/container.xml", true, [] { return ContainerDocument(); }});
    entries.push_back({"OEBPS/content.opf", true,
                       [&metadata, &sections] { return PackageDocument(metadata, sections); }});
    entries.push_back({"OEBPS/nav.xhtml", true,
                       [&metadata, &sections] { return NavigationDocument(metadata, sections); }});
    entries.push_back({"OEBPS/toc.ncx", true,
                       [&metadata, &sections] { return NcxDocument(metadata, sections); }});
    entries.push_back({"OEBPS/style.css", true, [] { return StyleSheet(); }});
    for (std::size_t i = 0; i < sections.size(); ++i) {
        entries.push_back({"OEBPS/" + SectionFileName(i), true, [&metadata, &sections, i] {
                               return SectionDocument(metadata, sections[i]);
                           }});
    }
    return entries;
}

}  // namespace mojing
