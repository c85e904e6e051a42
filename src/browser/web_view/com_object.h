// For the files that still include the COM base from here: it lives in the
// shell, which the main window's drop target shares with the web view.
#pragma once

#include "shell/com_object.h"
