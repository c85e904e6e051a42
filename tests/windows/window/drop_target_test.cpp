// The main window's drop target, called the way OLE calls it during a drag:
// through the IDropTarget that RegisterDragDrop recorded for the window.
#include "window/drop_target.h"

#include <gtest/gtest.h>
#include <oleidl.h>
#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "window/main_window.h"
#include "window/window_fixture.h"

namespace korvex::test {
namespace {

// A data object that offers a file list (CF_HDROP in global memory) or nothing
// at all; or, like a careless drag source, answers the file-list request with a stream.
class TestDataObject final : public IDataObject {
 public:
  // The stream flag matters only while files are offered, because GetData refuses the request
  // before it looks at that flag.
  explicit TestDataObject(std::vector<std::wstring> files, bool offers_files = true, bool as_stream = false)
      : files_(std::move(files)), offers_files_(offers_files), as_stream_(as_stream) {}

  // Hands out the pointer without counting a reference, which holds only because AddRef and
  // Release return constants. The object must therefore outlive each pointer given out.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    ++get_data_calls;
    // `tymed` is a mask of the storages the caller accepts, so a request that names global memory
    // among others passes. The call was counted before this check, so a refused request shows in
    // `get_data_calls` too.
    if (!offers_files_ || format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0) {
      return DV_E_FORMATETC;
    }
    if (as_stream_) {
      // Success with a storage the caller may not have asked for: only the returned `tymed` tells
      // it that the union holds a stream and not a memory handle. TRUE ties the stream's memory to
      // its last release.
      medium->tymed = TYMED_ISTREAM;
      medium->pUnkForRelease = nullptr;
      return CreateStreamOnHGlobal(nullptr, TRUE, &medium->pstm);
    }
    // Each path ends with a null and one more null closes the list. For the single path C:\a that
    // is 4 + 1 + 1 = 6 characters, 12 bytes, after a 20-byte header: 32 bytes in all.
    std::wstring list;
    for (const auto& file : files_) list += file + L'\0';
    list += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // Movable memory has to be locked to get a pointer. Zero filling leaves the header's drop
    // point and non-client flag, which are not set below, at 0.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // An offset in bytes from the start of the header, not a pointer.
    header->pFiles = sizeof(DROPFILES);
    // Marks the paths as UTF-16; without it a reader would take them for ANSI text and stop at the
    // first zero byte.
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<BYTE*>(header) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;  // the receiver frees the memory
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // Looks at the format alone, so it also says yes for the object that will answer with a
    // stream.
    return offers_files_ && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  int get_data_calls = 0;

 private:
  std::vector<std::wstring> files_;
  bool offers_files_;
  bool as_stream_;
};

class DropTargetTest : public testing::Test {
 protected:
  // The window is shared between tests, so pending messages are delivered and their events thrown
  // away; each test then sees only what its own calls cause. The property lends the pointer: no
  // reference is taken, and none is released.
  void SetUp() override {
    // RegisterDragDrop keeps the target in this property for the drag code to find.
    target = static_cast<IDropTarget*>(GetPropW(shared.window.handle(), L"OleDropTargetInterface"));
    ASSERT_NE(target, nullptr);
    pump_messages();
    (void)shared.take_events();
  }
  std::vector<Event> events() { return shared.take_events(); }

  ProgramWindow& shared = program_window();
  IDropTarget* target = nullptr;
};

using enum EventKind;
const POINTL somewhere{100, 100};

TEST_F(DropTargetTest, AFileListGetsTheCopyEffectAndOneEventPerFile) {
  TestDataObject files({L"C:\\users\\a.txt", L"C:\\data\\b \u00e9.bin"});
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  ASSERT_EQ(target->DragEnter(&files, MK_LBUTTON, somewhere, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The effect goes in as what the source allows and comes out as the target's choice. Starting
  // from a different value proves that DragOver wrote the copy effect itself.
  effect = DROPEFFECT_MOVE;
  ASSERT_EQ(target->DragOver(MK_LBUTTON, somewhere, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // Emptying the events here separates the hover from the drop. Exactly two also shows that
  // DragOver reports nothing of its own.
  std::vector<Event> hovered = events();
  ASSERT_EQ(kinds_of(hovered), (std::vector{HoveredFile, HoveredFile}));
  EXPECT_EQ(hovered[0].path, u"C:\\users\\a.txt");
  EXPECT_EQ(hovered[1].path, u"C:\\data\\b \u00e9.bin");
  EXPECT_EQ(hovered[1].window, reinterpret_cast<WindowId>(shared.window.handle()));

  effect = DROPEFFECT_COPY;
  // A drop ends the drag without a DragLeave, so the events after it must hold no cancellation.
  ASSERT_EQ(target->Drop(&files, 0, somewhere, &effect), S_OK);
  const std::vector<Event> dropped = events();
  ASSERT_EQ(kinds_of(dropped), (std::vector{DroppedFile, DroppedFile}));
  EXPECT_EQ(dropped[0].path, u"C:\\users\\a.txt");
  EXPECT_EQ(dropped[1].path, u"C:\\data\\b \u00e9.bin");
}

TEST_F(DropTargetTest, AnythingElseGetsNoEffectAndNoEvents) {
  TestDataObject text({L"C:\\not-offered.txt"}, false);
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(&text, MK_LBUTTON, somewhere, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_GE(text.get_data_calls, 1);  // it was asked
  // Set back to copy, or the NONE left by DragEnter would pass the next check unaided.
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragOver(MK_LBUTTON, somewhere, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  // Leaving after a refused entry must stay silent: no hover was reported, so there is none to
  // cancel.
  ASSERT_EQ(target->DragLeave(), S_OK);
  EXPECT_TRUE(events().empty());
}

TEST_F(DropTargetTest, AFileListInTheWrongStorageIsNoFileList) {
  TestDataObject careless({L"C:\\a"}, true, true);
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(&careless, MK_LBUTTON, somewhere, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  // Drop is called in spite of the refusal, to show that it reports no file from a stream either.
  ASSERT_EQ(target->Drop(&careless, 0, somewhere, &effect), S_OK);
  EXPECT_TRUE(events().empty());
}

TEST_F(DropTargetTest, LeavingAfterAFileListCancelsTheHover) {
  TestDataObject files({L"C:\\a"});
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(&files, MK_LBUTTON, somewhere, &effect), S_OK);
  ASSERT_EQ(target->DragLeave(), S_OK);
  EXPECT_EQ(kinds_of(events()), (std::vector{HoveredFile, HoveredFileCancelled}));
}

// The target holds the loop it delivers to: the loop's reference count shows
// whether the target is still alive.
TEST(DropTargetLifetime, GoesWithItsLastReference) {
  const EventLoop loop = create_event_loop(LoopSettings{});
  // Later counts are compared with this one, so the test does not depend on how many references
  // the loop keeps itself.
  const long alone = loop.runtime().use_count();
  Microsoft::WRL::ComPtr<IDropTarget> target = make_file_drop_target(nullptr, loop.runtime());
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(loop.runtime().use_count(), alone + 1);
  Microsoft::WRL::ComPtr<IUnknown> unknown;
  // A second reference to the same target, through another interface. The target's own count goes
  // to 2, then to 1 at the first Reset and 0 at the second, while its hold on the loop stays a
  // single one until the end.
  ASSERT_EQ(target.As(&unknown), S_OK);
  target.Reset();
  EXPECT_EQ(loop.runtime().use_count(), alone + 1);  // still referenced
  unknown.Reset();
  EXPECT_EQ(loop.runtime().use_count(), alone);
}

TEST(DropTargetLifetime, GoesWithItsWindow) {
  EventLoop loop = create_event_loop(LoopSettings{});
  const long alone = loop.runtime().use_count();
  {
    const MainWindow window = hidden_window(loop);
    ASSERT_NE(GetPropW(window.handle(), L"OleDropTargetInterface"), nullptr);
    // Only "more than" here, since the window may hold the loop as well as its drop target does.
    EXPECT_GT(loop.runtime().use_count(), alone);
  }
  // The window went with the scope above; messages still queued are handled before the count has
  // to be back at its start.
  pump_messages();
  EXPECT_EQ(loop.runtime().use_count(), alone);
}

}  // namespace
}  // namespace korvex::test
