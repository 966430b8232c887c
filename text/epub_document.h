#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/zip_archive.h"
#include "text/chapters.h"

// The files of an EPUB 3 book (with an EPUB 2 table of contents for older readers) made from a
// plain-text book's sections. All text is UTF-8.
namespace mojing {

struct EpubMetadata {
    std::string title;
    std::string author;  // empty: none named
    std::string language = "zh";
    std::string identifier;  // e.g. "urn:uuid:…"
    std::string modified;    // "YYYY-MM-DDThh:mm:ssZ"
};

// Text for an XML element: &, < and > escaped, characters that XML forbids (and control
// characters it discourages) left out.
std::string XmlText(std::string_view text);

// The name inside the book of the page that shows sections[index].
std::string SectionFileName(std::size_t index);

std::string ContainerDocument();
std::string StyleSheet();
std::string PackageDocument(const EpubMetadata& metadata, const std::vector<Section>& sections);
std::string NavigationDocument(const EpubMetadata& metadata, const std::vector<Section>& sections);
std::string NcxDocument(const EpubMetadata& metadata, const std::vector<Section>& sections);
// One paragraph per non-blank line of the section's body, under its heading.
std::string SectionDocument(const EpubMetadata& metadata, const Section& section);

// Every file of the book in the order the archive holds them, "mimetype" first and stored. The
// entries refer to metadata and sections, which must outlive them.
std::vector<platform::ZipEntry> EpubEntries(const EpubMetadata& metadata,
                                            const std::vector<Section>& sections);

}  // namespace mojing
