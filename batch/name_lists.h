#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/name_list.h"

// The two program-wide lists: PendingNames, the titles still to download, and FoundFiles, the
// names the audit gathers.
namespace mojing {

// The list of titles the window and --batch read unless told otherwise: 小说名.txt, in GBK.
inline constexpr std::string_view kDefaultListName = "\xD0\xA1\xCB\xB5\xC3\xFB.txt";

NameList& PendingNames();
NameList& FoundFiles();

void CreateNameLists();  // PendingNames empty, FoundFiles one empty name
// Frees every item of both lists. The lists themselves stay, empty, so that a worker still
// running while the program exits finds nothing rather than freed memory.
void ReleaseNameLists();

// Names of a GBK text separated by CR LF, recognised only where a character starts. A final
// CR LF adds no empty name.
NameList SplitNameList(std::string_view text);

// Replaces PendingNames with the names of the file; any read problem leaves it empty.
void LoadNameList(std::string_view path);

void RemoveHead(NameList& list);

// What reading a list for a run without a window had to say.
struct ListReading {
    std::vector<std::string> notes;       // UTF-8 sentences for standard error
    std::vector<std::string> unholdable;  // UTF-8 titles GBK cannot hold, left out of the list
};

// Replaces PendingNames with the names of a list as a user's editor writes it: valid UTF-8 (a
// byte-order mark or none) is read as UTF-8, anything else as GBK; LF and CR LF both end a name.
// The list ends at a NUL byte. The window reads lists with LoadNameList, as they always were.
ListReading LoadConsoleNameList(std::string_view path);

}  // namespace mojing
