#pragma once

#include <string>

namespace mojing::platform {

// The user's folders as the system itself names them, GBK paths without a final separator;
// each empty where the system has no such name for it (Linux, whose desktop folders follow the
// XDG rules of batch/user_folders) or where GBK cannot name it.
struct KnownFolders {
    std::string downloads;    // the Downloads folder
    std::string localData;    // data kept on this machine only: caches
    std::string roamingData;  // settings that follow the user
};
KnownFolders SystemKnownFolders();

}  // namespace mojing::platform
