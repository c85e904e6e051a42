// The main window's drop target: files dragged over it get the copy cursor and
// become hovered and dropped file events; anything else is refused. It goes
// with its last reference, as every COM object of ours does.
#pragma once

#include <oleidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <memory>

#include "window/loop_runtime.h"

namespace korvex {

[[nodiscard]] Microsoft::WRL::ComPtr<IDropTarget> make_file_drop_target(HWND window,
                                                                        std::shared_ptr<LoopRuntime> loop);

}  // namespace korvex
