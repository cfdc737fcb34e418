// The folder and table dialogs, registered as the ones the folder model asks through
// (folders/FolderDialogs.h). The main window installs them as it is made; so does a test or a tool
// that drives the model through its real dialogs.
#pragma once

void InstallFolderDialogs();
