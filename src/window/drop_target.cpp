/*
 * A COM drop target that turns file drags over a window into loop events. DragEnter reads the file
 * list, announces the files and stores the effect, which DragOver and Drop then repeat; DragLeave
 * or Drop ends the hover. Events go out through a shared LoopRuntime, one per file.
 */
#include "window/drop_target.h"

#include <shellapi.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/com_object.h"

namespace korvex {
namespace {

// The file list of a data object, or nothing when it offers none.
std::optional<std::vector<std::u16string>> dropped_files(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  // After a failed GetData there is nothing to release; after a successful one, every way out must
  // release the medium.
  if (data == nullptr || FAILED(data->GetData(&format, &medium))) return std::nullopt;
  // A drag source may answer with another storage than the one asked for; only
  // global memory holding at least the list's header is a file list.
  if (medium.tymed != TYMED_HGLOBAL || medium.hGlobal == nullptr ||
      GlobalSize(medium.hGlobal) < sizeof(DROPFILES)) {
    ReleaseStgMedium(&medium);
    return std::nullopt;
  }
  std::vector<std::u16string> files;
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    // The reported length leaves out the terminator, but the copy writes one. For C:\a.txt the
    // length is 8, the buffer 9, and the resize below cuts it back to 8.
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    files.emplace_back(reinterpret_cast<const char16_t*>(path.data()), path.size());
  }
  ReleaseStgMedium(&medium);
  return files;
}

class FileDropTarget final : public ComObjectOf<IDropTarget> {
 public:
  FileDropTarget(HWND window, std::shared_ptr<LoopRuntime> loop) : window_(window), loop_(std::move(loop)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const auto files = dropped_files(data);
    // An empty list still counts as files: the copy effect is shown, though no event is sent.
    hovering_files_ = files.has_value();
    if (files) send(EventKind::HoveredFile, *files);
    effect_ = hovering_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (effect != nullptr) *effect = effect_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    // No data object is passed here, so the answer is the one DragEnter settled on.
    if (effect != nullptr) *effect = effect_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // One cancellation covers the whole drag, however many files were announced, and carries no
    // path.
    if (hovering_files_) loop_->deliver(Event{EventKind::HoveredFileCancelled, window_id(), {}});
    hovering_files_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    // The list is read again from the data object, as DragEnter keeps only the flag and the
    // effect.
    if (const auto files = dropped_files(data)) send(EventKind::DroppedFile, *files);
    if (effect != nullptr) *effect = effect_;
    // Ends the hover, so a later DragLeave cannot cancel files already dropped.
    hovering_files_ = false;
    return S_OK;
  }

 private:
  WindowId window_id() const { return reinterpret_cast<WindowId>(window_); }
  void send(EventKind kind, const std::vector<std::u16string>& files) {
    for (const auto& file : files) loop_->deliver(Event{kind, window_id(), file});
  }

  HWND window_;
  // Shared ownership keeps the loop's runtime alive for as long as COM holds a reference to this
  // target.
  std::shared_ptr<LoopRuntime> loop_;
  bool hovering_files_ = false;
  DWORD effect_ = DROPEFFECT_NONE;
};

}  // namespace

Microsoft::WRL::ComPtr<IDropTarget> make_file_drop_target(HWND window, std::shared_ptr<LoopRuntime> loop) {
  return make_com_object<FileDropTarget>(window, std::move(loop));
}

}  // namespace korvex
