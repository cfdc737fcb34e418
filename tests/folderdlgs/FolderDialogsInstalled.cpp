// The model's questions in these tests reach the real folder and table dialogs, as in the program.
#include "folderdlgs/InstallDialogs.h"

namespace {

const bool installed = (InstallFolderDialogs(), true);

}  // namespace
