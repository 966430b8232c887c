/*
 * Reads the sources used for searching and downloading: one built in from the configured hosts,
 * plus those of a JSON file. ParseSources parses the file with a callback that catches a key given
 * twice, then reads each entry of the top-level array through a Reader, which keeps only the first
 * fault of an object and prefixes its field names. A faulty entry becomes one GBK problem line and
 * is skipped, while the other entries are kept. Texts are checked in UTF-8 but stored as GBK, and
 * only texts that survive the round trip are accepted. AllSources puts the built-in source first.
 */
#include "batch/sources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

#include "batch/configured_values.h"
#include "batch/user_folders.h"
#include "platform/file_system.h"
#include "platform/regexp_engine.h"
#include "text/code_page_conversion.h"

namespace mojing {
namespace {

using Json = nlohmann::json;

// Upper bound of searchInterval, in seconds; the fault message repeats it as "from 0 to 3600
// seconds".
constexpr double kLongestInterval = 3600;

// Every built-in marker and pattern begins with this, followed by the site host.
const std::string kResultParagraph = "<p class=\"res-linkinfo\"><cite>";

// A fault of one field, in UTF-8 while it is being made.
struct Fault {
    // The prefixed field path, such as "fallbacks[2].key".
    std::string field;
    std::string what;
};

// Case is ignored for ASCII letters only; with four iterators std::equal never matches texts of
// different lengths.
bool SameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A text of the file as the program holds it; nothing when GBK cannot hold it.
std::optional<std::string> AsGbk(const std::string& utf8) {
    // Converting back and comparing catches any character the conversion loses.
    std::string gbk = Utf8ToGbk(utf8);
    if (GbkToUtf8(gbk) != utf8) return std::nullopt;
    return gbk;
}

// The numbers of the groups that an identifier template names, in order; nothing when a brace
// pair holds no number.
bool GroupsNamed(std::string_view id, std::vector<long>& groups) {
    // Each '{' is paired with the next '}', and only one to three digits count as a group:
    // "{1}/{2}" gives 1 and 2, while "{title}" and "{}" are skipped. The search resumes after the
    // '{', so "{{1}" still yields 1.
    for (std::size_t open = id.find('{'); open != std::string_view::npos;
         open = id.find('{', open + 1)) {
        const std::size_t close = id.find('}', open);
        if (close == std::string_view::npos) break;
        const std::string_view inside = id.substr(open + 1, close - open - 1);
        if (inside.empty() || inside.size() > 3 ||
            !std::all_of(inside.begin(), inside.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // At most three digits, so the value lies from 0 to 999.
        groups.push_back(std::stol(std::string(inside)));
    }
    return !groups.empty();
}

bool IsHttpAddress(std::string_view address) {
    return address.size() > 7 && SameLetters(address.substr(0, 7), "http://") && address[7] != '/';
}

bool IsToken(std::string_view name) {
    // An HTTP header name: visible ASCII without separators.
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c > 32 && c < 127 && kSeparators.find(c) == std::string_view::npos;
    });
}

bool HasControlCharacter(std::string_view text) {
    // Bytes from 128 up, the GBK lead and trail bytes, are allowed.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// Reads the fields of one object, remembering the first fault.
class Reader {
  public:
    // Holds a reference, so the Json object must outlive the Reader; prefix_ is put before each
    // fault's field.
    Reader(const Json& object, std::string prefix) : object_(object), prefix_(std::move(prefix)) {}

    bool Failed() const { return fault_.has_value(); }
    const Fault& TheFault() const { return *fault_; }
    void Fail(std::string_view field, std::string what) {
        // Later faults are dropped, so the message names the earliest problem in reading order.
        if (!fault_) fault_ = Fault{prefix_ + std::string(field), std::move(what)};
    }

    // Stops at the first unknown key in the object's iteration order.
    void OnlyFields(std::initializer_list<std::string_view> known) {
        for (const auto& [key, value] : object_.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                Fail(key, "is not a field of a source (misspelt?)");
                return;
            }
        }
    }

    // The UTF-8 text of a string field; nothing when absent (a fault when required) or faulty.
    std::optional<std::string> Utf8(std::string_view field, bool required) {
        // Once a fault is recorded, every read returns nothing, so later fields add no fault.
        if (Failed()) return std::nullopt;
        const auto found = object_.find(field);
        if (found == object_.end()) {
            if (required) Fail(field, "is missing");
            return std::nullopt;
        }
        if (!found->is_string()) {
            Fail(field, "must be a text");
            return std::nullopt;
        }
        return found->get<std::string>();
    }

    // A present text must be non-empty, even in an optional field, and is returned as GBK.
    std::optional<std::string> Text(std::string_view field, bool required) {
        std::optional<std::string> utf8 = Utf8(field, required);
        if (!utf8) return std::nullopt;
        if (utf8->empty()) {
            Fail(field, "is empty");
            return std::nullopt;
        }
        std::optional<std::string> gbk = AsGbk(*utf8);
        if (!gbk) Fail(field, "holds characters outside GBK");
        return gbk;
    }

    std::optional<std::string> Template(std::string_view field, bool required,
                                        std::string_view placeholder) {
        // The placeholder is looked for in the GBK form of the text.
        std::optional<std::string> text = Text(field, required);
        if (text && text->find(placeholder) == std::string::npos) {
            Fail(field, "lacks its placeholder " + std::string(placeholder));
            return std::nullopt;
        }
        return text;
    }

    // Always required. An empty placeholder skips the placeholder check, which the search address
    // uses because its {query} may sit in the body instead.
    std::optional<std::string> Address(std::string_view field, std::string_view placeholder) {
        std::optional<std::string> text = Text(field, true);
        if (!text) return std::nullopt;
        if (!IsHttpAddress(*text)) {
            Fail(field, "must be an http:// address");
            return std::nullopt;
        }
        if (!placeholder.empty() && text->find(placeholder) == std::string::npos) {
            Fail(field, "lacks its placeholder " + std::string(placeholder));
            return std::nullopt;
        }
        return text;
    }

    // The pattern's capturing groups; -1 when it is faulty or absent.
    long Pattern(std::string_view field, std::string& pattern) {
        // The checker is given the text as UTF-16 made from GBK through UTF-8. The out-parameter
        // is set only for a good pattern, and the result is its number of capturing groups.
        std::optional<std::string> text = Text(field, true);
        if (!text) return -1;
        const platform::PatternCheck check =
            platform::CheckPattern(MultiByteToUtf16(GbkToUtf8(*text)).c_str());
        if (!check.problem.empty()) {
            Fail(field, "is a bad pattern: " + check.problem);
            return -1;
        }
        pattern = *text;
        return check.groups;
    }

    void Identifier(std::string_view field, long groups, std::string& id) {
        // Optional, so an absent field leaves id as it was. Each group named must lie from 1 to
        // groups: a pattern with two groups and "{1}/{3}" fails on {3}.
        std::optional<std::string> text = Text(field, false);
        if (!text) return;
        std::vector<long> named;
        if (!GroupsNamed(*text, named)) {
            Fail(field, "lacks its placeholder, a group such as {1}");
            return;
        }
        for (long group : named) {
            if (group < 1 || group > groups) {
                Fail(field, "names group {" + std::to_string(group) + "}, but the pattern has " +
                                std::to_string(groups));
                return;
            }
        }
        id = *text;
    }

    template <typename Value>
    std::optional<Value> Choice(std::string_view field,
                                std::initializer_list<std::pair<std::string_view, Value>> choices) {
        // An absent field is no fault and yields nothing, so the caller's value_or picks the
        // default; an unknown one lists the choices, such as "\"GET\" or \"POST\"".
        std::optional<std::string> text = Utf8(field, false);
        if (!text) return std::nullopt;
        for (const auto& [name, value] : choices) {
            if (SameLetters(*text, name)) return value;
        }
        std::string known;
        for (const auto& [name, value] : choices)
            known += (known.empty() ? "" : " or ") + Quoted(name);
        Fail(field, Quoted(*text) + " is not known (" + known + ")");
        return std::nullopt;
    }

    const Json& Object() const { return object_; }

  private:
    const Json& object_;
    std::string prefix_;
    std::optional<Fault> fault_;
};

void ReadFallback(Reader& source, const Json& entry, std::size_t index,
                  std::vector<SourceFallback>& fallbacks) {
    // Numbered from 1, and the fault is copied into the source's Reader, so it reads, for example,
    // "fallbacks[2].key".
    const std::string prefix = "fallbacks[" + std::to_string(index + 1) + "]";
    if (!entry.is_object()) {
        source.Fail(prefix, "must be an object");
        return;
    }
    Reader reader(entry, prefix + ".");
    reader.OnlyFields({"mode", "key", "pattern", "id"});
    SourceFallback fallback;
    fallback.mode = reader.Choice<BatchMode>(
        "mode", {{"normal", BatchMode::Normal}, {"proxy", BatchMode::Proxy}});
    if (std::optional<std::string> key = reader.Template("key", true, "{title}"))
        fallback.key = *key;
    const long groups = reader.Pattern("pattern", fallback.pattern);
    // Only after a good pattern, so groups is a real count rather than -1.
    if (!reader.Failed()) reader.Identifier("id", groups, fallback.id);
    if (reader.Failed()) {
        source.Fail(reader.TheFault().field, reader.TheFault().what);
        return;
    }
    fallbacks.push_back(std::move(fallback));
}

// Fields are read in a fixed order, and a Source comes back only when no fault was recorded.
std::optional<Source> ReadSource(Reader& reader) {
    reader.OnlyFields({"name", "search", "method", "body", "headers", "queryEncoding",
                       "pageEncoding", "marker", "pattern", "refusedMarker", "id", "fallbacks",
                       "download", "searchInterval"});
    Source source;
    if (auto name = reader.Text("name", true)) {
        // The name is still assigned, but the fault makes the whole source return nothing.
        if (HasControlCharacter(*name)) reader.Fail("name", "holds a control character");
        source.name = *name;
    }
    if (auto search = reader.Address("search", {})) source.search = *search;
    // An absent method means GET.
    source.post = reader.Choice<bool>("method", {{"GET", false}, {"POST", true}}).value_or(false);
    if (auto body = reader.Text("body", false)) {
        if (!source.post) reader.Fail("body", "is sent only with \"method\": \"POST\"");
        source.body = *body;
    }
    // {query} may be in the address or in the body; the fault names the body for POST and the
    // search address for GET.
    if (!reader.Failed() && source.search.find("{query}") == std::string::npos &&
        source.body.find("{query}") == std::string::npos) {
        reader.Fail(source.post ? "body" : "search", "lacks its placeholder {query}");
    }
    if (!reader.Failed()) {
        if (const auto headers = reader.Object().find("headers");
            headers != reader.Object().end()) {
            // After this fault the loop below breaks at once.
            if (!headers->is_object()) reader.Fail("headers", "must be an object of texts");
            for (const auto& [name, value] : headers->items()) {
                if (reader.Failed()) break;
                const std::string field = "headers." + name;
                if (!IsToken(name)) {
                    reader.Fail(field, "is not a header name");
                } else if (!value.is_string()) {
                    reader.Fail(field, "must be a text");
                } else if (HasControlCharacter(value.get<std::string>())) {
                    reader.Fail(field, "holds a control character");
                } else if (auto gbk = AsGbk(value.get<std::string>())) {
                    // Names are kept as given; as tokens they are plain ASCII. Values are stored
                    // as GBK.
                    source.headers.emplace_back(name, *gbk);
                } else {
                    reader.Fail(field, "holds characters outside GBK");
                }
            }
        }
    }
    const std::initializer_list<std::pair<std::string_view, TextEncoding>> encodings = {
        {"gbk", TextEncoding::Gbk}, {"utf-8", TextEncoding::Utf8}};
    // Defaults: queries are sent as GBK, pages are read as UTF-8.
    source.queryEncoding = reader.Choice("queryEncoding", encodings).value_or(TextEncoding::Gbk);
    source.pageEncoding = reader.Choice("pageEncoding", encodings).value_or(TextEncoding::Utf8);
    // Optional texts; a present empty one is a fault.
    source.marker = reader.Text("marker", false);
    const long groups = reader.Pattern("pattern", source.pattern);
    source.refusedMarker = reader.Text("refusedMarker", false);
    if (!reader.Failed()) reader.Identifier("id", groups, source.id);
    if (!reader.Failed()) {
        if (const auto fallbacks = reader.Object().find("fallbacks");
            fallbacks != reader.Object().end()) {
            if (!fallbacks->is_array()) reader.Fail("fallbacks", "must be an array of objects");
            // Fallbacks are read in order until the first fault.
            for (std::size_t i = 0; !reader.Failed() && i < fallbacks->size(); ++i) {
                ReadFallback(reader, (*fallbacks)[i], i, source.fallbacks);
            }
        }
    }
    // Required, an http address, and it must hold {id}.
    if (auto download = reader.Address("download", "{id}")) source.download = *download;
    if (!reader.Failed()) {
        if (const auto interval = reader.Object().find("searchInterval");
            interval != reader.Object().end()) {
            if (!interval->is_number()) {
                reader.Fail("searchInterval", "must be a number of seconds");
            } else if (const double seconds = interval->get<double>();
                       !(seconds >= 0 && seconds <= kLongestInterval)) {
                reader.Fail("searchInterval", "must be from 0 to 3600 seconds");
            } else {
                source.searchInterval = seconds;
            }
        }
    }
    if (reader.Failed()) return std::nullopt;
    return source;
}

// The parser's message without its class prefix "[json.exception.parse_error.101] ".
std::string ParseMessage(const std::string& what) {
    const std::size_t end = what.find("] ");
    return what.starts_with("[json.") && end != std::string::npos ? what.substr(end + 2) : what;
}

}  // namespace

const std::string& BuiltInSourceName() {
    // Converted to GBK once and then shared.
    static const std::string name = Utf8ToGbk("笔下文学");
    return name;
}

const std::string& SourcesFileName() {
    static const std::string name = "sources.json";
    return name;
}

// Rebuilt from the configured hosts on each call. The main pattern takes the id from "/text/"
// result links. Both fallbacks use a three-group "/b/" link pattern, where Normal builds the id
// from groups 1 and 2 and Proxy from group 1 only.
Source BuiltInSource() {
    static const std::string latestChapters = Utf8ToGbk("最新章节");
    const std::string site = NovelSiteHost();
    const std::string bookPattern = kResultParagraph + site + "/b/(.*?)/(.*?)/(.*?).html</cite>";
    Source source;
    source.name = BuiltInSourceName();
    source.search = "http://" + SearchHost() + "/s?q={query}&ie=gbk&src=" + SearchSourceTag() +
                    "&site=" + site + "&rg=1";
    source.marker = kResultParagraph + site + "/text/";
    source.pattern = kResultParagraph + site + "/text/(.*?).html</cite>";
    source.id = "{1}";
    source.fallbacks = {
        {BatchMode::Normal, "<em>{title}</em>" + latestChapters, bookPattern, "{1}/{2}"},
        {BatchMode::Proxy, latestChapters + ",<em>{title}</em>", bookPattern, "{1}"},
    };
    source.download = "http://" + DownloadHost() + "/packdown/fulltxt/{id}.txt";
    return source;
}

// Each problem is built in UTF-8 and stored as GBK, prefixed with the file's path.
LoadedSources ParseSources(std::string_view path, std::string_view json) {
    const std::string file = GbkToUtf8(path);
    LoadedSources loaded;
    const auto problem = [&](const std::string& utf8) {
        loaded.problems.push_back(Utf8ToGbk(file + ": " + utf8));
    };
    // A key given twice would silently let the last one win.
    std::string twice;
    std::size_t position = 0;
    // One key set per open object, kept as a stack. position counts objects one level below the
    // top, and returning true keeps every parsed value.
    const Json::parser_callback_t watchKeys = [&, seen = std::vector<std::set<std::string>>()](
                                                  int depth, Json::parse_event_t event,
                                                  Json& parsed) mutable {
        if (event == Json::parse_event_t::object_start) {
            if (depth == 1) ++position;
            seen.emplace_back();
        } else if (event == Json::parse_event_t::object_end && !seen.empty()) {
            seen.pop_back();
        } else if (event == Json::parse_event_t::key && !seen.empty() && twice.empty() &&
                   !seen.back().insert(parsed.get<std::string>()).second) {
            twice = "source #" + std::to_string(position) + ", field " +
                    Quoted(parsed.get<std::string>()) + ": is given twice";
        }
        return true;
    };
    Json document;
    try {
        document = Json::parse(json.begin(), json.end(), watchKeys);
    } catch (const Json::exception& error) {
        problem("not JSON: " + ParseMessage(error.what()));
        return loaded;
    }
    // A duplicate rejects the whole file before any other check, so no source is loaded from it.
    if (!twice.empty()) {
        problem(twice);
        return loaded;
    }
    if (!document.is_array()) {
        problem("the top level must be an array of sources");
        return loaded;
    }
    const std::string builtInName = GbkToUtf8(BuiltInSourceName());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const Json& entry = document[i];
        // The entry is named by its position, or by its name when that is a non-empty text, even
        // if the name is faulty in another way.
        std::string which = "source #" + std::to_string(i + 1);
        if (!entry.is_object()) {
            problem(which + ": must be an object");
            continue;
        }
        if (const auto name = entry.find("name");
            name != entry.end() && name->is_string() && !name->get<std::string>().empty()) {
            which = "source " + Quoted(name->get<std::string>());
        }
        Reader reader(entry, "");
        std::optional<Source> source = ReadSource(reader);
        if (source) {
            const std::string name = GbkToUtf8(source->name);
            // Names are compared in UTF-8 and exactly: the built-in's name and "all" are reserved,
            // and each name may appear only once in the file.
            if (name == builtInName || name == "all") {
                reader.Fail("name", "is reserved");
            } else if (std::find(names.begin(), names.end(), name) != names.end()) {
                reader.Fail("name", "is already the name of an earlier source");
            }
        }
        if (reader.Failed()) {
            problem(which + ", field " + Quoted(reader.TheFault().field) + ": " +
                    reader.TheFault().what);
            continue;
        }
        names.push_back(GbkToUtf8(source->name));
        loaded.sources.push_back(std::move(*source));
    }
    return loaded;
}

LoadedSources LoadSourcesFile(std::string_view path) {
    // A negative size is taken to mean the file cannot be read.
    if (platform::FileSize(path) < 0) {
        return {{}, {Utf8ToGbk(GbkToUtf8(path) + ": cannot be read")}};
    }
    return ParseSources(path, platform::ReadWholeFile(path));
}

// The file beside the given folder is preferred, then the one in the config folder; an empty
// result means neither exists.
std::string FindSourcesFile(std::string_view folder) {
    std::string beside = std::string(folder) + "/" + SourcesFileName();
    if (platform::FileSize(beside) >= 0) return beside;
    const std::string config = ConfigFolder();
    if (config.empty()) return {};
    const std::string inConfig = config + "/" + SourcesFileName();
    return platform::FileSize(inConfig) >= 0 ? inConfig : std::string();
}

LoadedSources AllSources(const std::optional<std::string>& sourcesFile) {
    LoadedSources all;
    all.sources.push_back(BuiltInSource());
    // With no file named, only the built-in source comes back, with no problems. Otherwise the
    // file's good sources follow in file order, and its faulty ones appear only among the
    // problems.
    if (!sourcesFile || sourcesFile->empty()) return all;
    LoadedSources loaded = LoadSourcesFile(*sourcesFile);
    for (Source& source : loaded.sources) all.sources.push_back(std::move(source));
    all.problems = std::move(loaded.problems);
    return all;
}

}  // namespace mojing
