/*
 * Every folder stays empty, as this system names none of them.
 */
#include "platform/known_folders.h"

namespace mojing::platform {

KnownFolders SystemKnownFolders() { return {}; }

}  // namespace mojing::platform
