// The loader's entry point, the environment and the controller options.
#include <string>

#include "delays.h"
#include "dispatcher.h"
#include "objects.h"
#include "process_failure.h"
#include "record.h"

namespace korvex::webview2_standin {
namespace {

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ControllerHandler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// What the program may set before it asks for a controller. The setters write to the record and
// the getters do not, so describe() can read the values back without adding lines of its own.
class ControllerOptions final : public ComObject<ICoreWebView2ControllerOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override { return copy_out(profile_name_, value); }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    // A null name is stored as an empty one, so the getter has a text to hand out either way.
    profile_name_ = value ? value : L"";
    return record_result(L"ICoreWebView2ControllerOptions.put_ProfileName(" + quoted(value) + L")", S_OK);
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = private_mode_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    private_mode_ = value;
    return record_result(L"ICoreWebView2ControllerOptions.put_IsInPrivateModeEnabled(" + flag(value) + L")",
                         S_OK);
  }

 private:
  // Besides IUnknown only the first options interface is listed. A later one has to be both
  // implemented and added here before a program can query for it.
  void* find_interface(REFIID iid) override {
    return as_chain<IUnknown, ICoreWebView2ControllerOptions>(iid);
  }
  std::wstring profile_name_;
  BOOL private_mode_ = FALSE;
};

// The options as the controller call received them.
std::wstring describe(ICoreWebView2ControllerOptions* options) {
  // The options are read through their interface rather than as a ControllerOptions, so an object
  // implemented by the program works as well. A null pointer is a valid argument here and is
  // recorded as such.
  if (options == nullptr) return L"null";
  LPWSTR profile = nullptr;
  BOOL private_mode = FALSE;
  options->get_ProfileName(&profile);
  options->get_IsInPrivateModeEnabled(&private_mode);
  std::wstring text =
      L"{IsInPrivateModeEnabled=" + flag(private_mode) + L", ProfileName=" + quoted(profile) + L"}";
  // Frees the getter's copy; CoTaskMemFree accepts null, so a getter that failed needs no separate
  // path.
  CoTaskMemFree(profile);
  return text;
}

// Where the controller is asked to live: lets a test of the whole program see
// that its window was on the screen by then.
std::wstring describe_parent(HWND parent) {
  // GA_ROOT climbs the chain of parents, so a nested child window is reported by its top-level
  // window's title. For an invalid parent there is no root, and the text says "hidden" with an
  // empty title.
  const HWND root = GetAncestor(parent, GA_ROOT);
  wchar_t title[256] = {};
  if (root != nullptr) GetWindowTextW(root, title, static_cast<int>(std::size(title)));
  return L"parent window " + window(parent) + L" in " + (IsWindowVisible(root) ? L"visible" : L"hidden") +
         L" top-level window " + quoted(title);
}

// The loader reads every option through its interface, as the real one does;
// a text getter's result must be CoTaskMemFree-able.
template <typename Options>
void read_text(Options* options, HRESULT (STDMETHODCALLTYPE Options::*getter)(LPWSTR*),
               std::wstring_view call) {
  // Starts as null, so a getter that fails without writing leaves something that can be recorded
  // and freed. The failure goes into the record and does not stop the reading of the other
  // options.
  LPWSTR value = nullptr;
  const HRESULT result = (options->*getter)(&value);
  record_result(std::wstring(call) + L" -> " + quoted(value), result);
  CoTaskMemFree(value);
}

// Serves both BOOL and enumeration getters by passing the value through a 32-bit number. The
// caller's as_flag chooses how it is written: as a flag for the BOOLs, in hexadecimal for the
// enumerations.
template <typename Options, typename Value>
void read_value(Options* options, HRESULT (STDMETHODCALLTYPE Options::*getter)(Value*),
                std::wstring_view call, bool as_flag) {
  Value value{};
  const HRESULT result = (options->*getter)(&value);
  const auto number = static_cast<std::uint32_t>(value);
  record_result(std::wstring(call) + L" -> " + (as_flag ? flag(static_cast<BOOL>(number)) : hex(number)),
                result);
}

// Asks the options object for one of its optional interfaces and records the answer, refusals
// included. A refusal gives a null pointer, at which read_options skips that interface's getters.
template <typename Options>
ComPtr<Options> options_as(ICoreWebView2EnvironmentOptions* options, std::wstring_view name) {
  ComPtr<Options> found;
  record_result(L"ICoreWebView2EnvironmentOptions.QueryInterface(" + std::wstring(name) + L")",
                options->QueryInterface(IID_PPV_ARGS(&found)));
  return found;
}

// Only the number of registrations is recorded, but the getter hands over the array and a
// reference to each element, and both have to be given back.
void read_scheme_registrations(ICoreWebView2EnvironmentOptions4* options) {
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  const HRESULT result = options->GetCustomSchemeRegistrations(&count, &registrations);
  record_result(
      L"ICoreWebView2EnvironmentOptions4.GetCustomSchemeRegistrations() -> " + std::to_wstring(count),
      result);
  // The array may be null, whatever the count says, and single elements may be null too.
  for (UINT32 i = 0; registrations != nullptr && i < count; ++i) {
    if (registrations[i] != nullptr) registrations[i]->Release();
  }
  // Last, because the loop above still reads the pointers from this array.
  CoTaskMemFree(static_cast<void*>(registrations));
}

// The order of the reads is the order of the lines in the record, so moving one changes what a
// test that compares the record sees. Each later interface is queried on its own, so an object
// that lacks one can still offer those after it.
void read_options(ICoreWebView2EnvironmentOptions* options) {
  using O1 = ICoreWebView2EnvironmentOptions;
  read_text(options, &O1::get_AdditionalBrowserArguments,
            L"ICoreWebView2EnvironmentOptions.get_AdditionalBrowserArguments()");
  read_text(options, &O1::get_Language, L"ICoreWebView2EnvironmentOptions.get_Language()");
  read_text(options, &O1::get_TargetCompatibleBrowserVersion,
            L"ICoreWebView2EnvironmentOptions.get_TargetCompatibleBrowserVersion()");
  read_value(options, &O1::get_AllowSingleSignOnUsingOSPrimaryAccount,
             L"ICoreWebView2EnvironmentOptions.get_AllowSingleSignOnUsingOSPrimaryAccount()", true);
  if (auto o2 = options_as<ICoreWebView2EnvironmentOptions2>(options, L"ICoreWebView2EnvironmentOptions2")) {
    read_value(o2.Get(), &ICoreWebView2EnvironmentOptions2::get_ExclusiveUserDataFolderAccess,
               L"ICoreWebView2EnvironmentOptions2.get_ExclusiveUserDataFolderAccess()", true);
  }
  if (auto o3 = options_as<ICoreWebView2EnvironmentOptions3>(options, L"ICoreWebView2EnvironmentOptions3")) {
    read_value(o3.Get(), &ICoreWebView2EnvironmentOptions3::get_IsCustomCrashReportingEnabled,
               L"ICoreWebView2EnvironmentOptions3.get_IsCustomCrashReportingEnabled()", true);
  }
  if (auto o4 = options_as<ICoreWebView2EnvironmentOptions4>(options, L"ICoreWebView2EnvironmentOptions4")) {
    read_scheme_registrations(o4.Get());
  }
  if (auto o5 = options_as<ICoreWebView2EnvironmentOptions5>(options, L"ICoreWebView2EnvironmentOptions5")) {
    read_value(o5.Get(), &ICoreWebView2EnvironmentOptions5::get_EnableTrackingPrevention,
               L"ICoreWebView2EnvironmentOptions5.get_EnableTrackingPrevention()", true);
  }
  if (auto o6 = options_as<ICoreWebView2EnvironmentOptions6>(options, L"ICoreWebView2EnvironmentOptions6")) {
    read_value(o6.Get(), &ICoreWebView2EnvironmentOptions6::get_AreBrowserExtensionsEnabled,
               L"ICoreWebView2EnvironmentOptions6.get_AreBrowserExtensionsEnabled()", true);
  }
  if (auto o7 = options_as<ICoreWebView2EnvironmentOptions7>(options, L"ICoreWebView2EnvironmentOptions7")) {
    // The two channel options are enumerations, hence the hexadecimal form.
    read_value(o7.Get(), &ICoreWebView2EnvironmentOptions7::get_ChannelSearchKind,
               L"ICoreWebView2EnvironmentOptions7.get_ChannelSearchKind()", false);
    read_value(o7.Get(), &ICoreWebView2EnvironmentOptions7::get_ReleaseChannels,
               L"ICoreWebView2EnvironmentOptions7.get_ReleaseChannels()", false);
  }
  if (auto o8 = options_as<ICoreWebView2EnvironmentOptions8>(options, L"ICoreWebView2EnvironmentOptions8")) {
    read_value(o8.Get(), &ICoreWebView2EnvironmentOptions8::get_ScrollBarStyle,
               L"ICoreWebView2EnvironmentOptions8.get_ScrollBarStyle()", false);
  }
}

// The loader has already chosen the folder (WEBVIEW2_USER_DATA_FOLDER wins
// over the program's argument); without one, the runtime keeps it beside the
// executable.
std::wstring user_data_folder(PCWSTR chosen) {
  // An empty folder name counts as none.
  if (chosen != nullptr && *chosen != L'\0') return chosen;
  wchar_t exe[MAX_PATH];
  // The suffix goes after the full file name, extension included: C:\Apps\host.exe gives
  // C:\Apps\host.exe.WebView2.
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::wstring(exe, length) + L".WebView2";
}

// Each missing folder on the way, then the folder itself.
HRESULT create_folder_tree(const std::wstring& folder) {
  // The search starts behind the three characters of a drive root. For C:\a\b it finds the
  // backslash at index 4 and creates C:\a; the folder C:\a\b itself is left to the call after the
  // loop.
  for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
    // The result is ignored, since most parents exist already. If one really could not be made,
    // the final call fails and its error is returned.
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the attributes decide
    // whether it is a folder.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return S_OK;
    return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
  }
  return HRESULT_FROM_WIN32(GetLastError());
}

// The runtime only works on a single-threaded apartment.
HRESULT check_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // Fails on a thread where COM was not initialized, and that error goes back to the program
  // unchanged.
  const HRESULT result = CoGetApartmentType(&type, &qualifier);
  if (FAILED(result)) return result;
  // The main STA, the first one made in the process, is reported as a type of its own and has to
  // be accepted too. A multithreaded apartment ends in RPC_E_CHANGED_MODE.
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : RPC_E_CHANGED_MODE;
}

// A text option as the program set it, read without a record.
template <typename Options>
std::wstring option_text(Options* options, HRESULT (STDMETHODCALLTYPE Options::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  // No options object, a failed getter and a null text all count as an empty text, so callers need
  // not tell them apart.
  if (options == nullptr || FAILED((options->*getter)(&value)) || value == nullptr) return {};
  std::wstring text = value;
  CoTaskMemFree(value);
  return text;
}

// Who a browser is, for its hold on the user data folder: its version and the
// options a browser process is started with.
std::wstring browser_identity(ICoreWebView2EnvironmentOptions* options) {
  using O1 = ICoreWebView2EnvironmentOptions;
  // Identities are compared as whole strings, so the order and wording of the parts must stay the
  // same for every browser. Options not listed here, such as tracking prevention, do not keep two
  // browsers from sharing a folder.
  std::wstring identity = L"version " + own_version();
  identity += L"; arguments " + option_text(options, &O1::get_AdditionalBrowserArguments);
  identity += L"; language " + option_text(options, &O1::get_Language);
  ComPtr<ICoreWebView2EnvironmentOptions2> o2;
  // Stays FALSE when there are no options or they lack the second interface, which makes that case
  // equal to an explicit FALSE.
  BOOL exclusive = FALSE;
  if (options != nullptr && SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&o2)))) {
    o2->get_ExclusiveUserDataFolderAccess(&exclusive);
  }
  return identity + L"; exclusive " + flag(exclusive);
}

// The second half of creating an environment, run from the thread's message queue. Unless the quit
// fault applies, the handler is called once, with either an environment or a failure code and
// null.
void complete_environment(const std::shared_ptr<const Faults>& faults, const Delays& delays,
                          const std::wstring& folder, const std::wstring& identity,
                          const ComPtr<EnvironmentHandler>& handler) {
  if (faults->quit_during(L"environment")) {
    PostQuitMessage(0);  // and the environment never comes
    return;
  }
  ComPtr<Environment> environment;
  HRESULT result = S_OK;
  // An injected failure takes the place of the real work: no folder is created and no hold is
  // taken.
  if (const auto fault = faults->completion(L"environment")) {
    result = fault->code;
  } else {
    result = create_folder_tree(folder);
    auto hold = std::make_unique<ProfileHold>();
    // The entry point has already looked for another holder, but one may have taken the folder
    // between that call and this task, so the hold itself can still be refused.
    if (SUCCEEDED(result)) result = hold->take(folder, identity);
    if (result == profile_in_use) record(L"runtime: the user data folder is held by another browser");
    // The hold moves into the environment only on success. Otherwise it is destroyed when this
    // block ends.
    if (SUCCEEDED(result)) environment = make_object<Environment>(faults, delays, folder, std::move(hold));
  }
  // Recorded before the call, so that whatever the handler does appears after this line.
  record(L"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke(" + hex(result) + L", " +
         present(environment.Get(), L"environment") + L")");
  // The local pointer keeps the environment alive only during the call. A handler that wants it
  // longer has to take its own reference.
  handler->Invoke(result, environment.Get());
}

// The second half of creating a controller. It starts by checking the browser process again,
// because that may have exited while the task was waiting; in that case the handler is not called
// at all.
void complete_controller(const std::shared_ptr<const Faults>& faults,
                         const std::shared_ptr<BrowserProcess>& browser, HWND parent,
                         const ComPtr<ControllerHandler>& handler) {
  if (browser->exited) return;  // owed by a browser process that is gone
  if (faults->quit_during(L"controller")) {
    // As with the environment, the host's message loop is told to end and the handler hears
    // nothing.
    PostQuitMessage(0);
    return;
  }
  ComPtr<Controller> controller;
  HRESULT result = S_OK;
  if (const auto fault = faults->completion(L"controller")) {
    result = fault->code;
  } else if (!IsWindow(parent)) {
    // The parent was valid or not when the call was made; what counts is whether it still exists
    // now, after the wait.
    result = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  } else {
    // Leaves the controller null when the window cannot be created, so the handler gets the error
    // code without an object.
    result = Controller::create(parent, faults, browser, controller);
  }
  record(L"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke(" + hex(result) + L", " +
         present(controller.Get(), L"controller") + L")");
  handler->Invoke(result, controller.Get());
}

}  // namespace

// Answers a query for an interface that a fault can take away, and records the outcome. The
// pointer passed as found is returned unchanged, or null when the interface is to be missing.
void* optional_interface(std::wstring_view object, std::wstring_view interface_name, bool missing,
                         void* found) {
  record_result(std::wstring(object) + L".QueryInterface(" + std::wstring(interface_name) + L")",
                missing ? E_NOINTERFACE : S_OK);
  return missing ? nullptr : found;
}

Environment::Environment(std::shared_ptr<const Faults> faults, Delays delays, std::wstring folder,
                         std::unique_ptr<ProfileHold> profile)
    : faults_(std::move(faults)), delays_(delays), folder_(std::move(folder)) {
  // The hold belongs to the shared browser process, not to the environment. Controllers and
  // waiting completions share that process too, so the folder can stay held after the program has
  // released the environment.
  browser_->profile = std::move(profile);
  // A plain pointer without a reference, since a counted one would form a cycle; the destructor
  // has to reset it.
  browser_->environment = this;
}

Environment::~Environment() {
  // The browser process may live on in its controllers and must not keep a pointer to a destroyed
  // environment.
  browser_->environment = nullptr;
}

// The version this browser runs: the version block of the library that was loaded.
HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  const std::wstring call = L"ICoreWebView2Environment.get_BrowserVersionString()";
  // Tested before the out pointer, so after the browser's exit even a call with a null pointer
  // gets browser_gone.
  if (browser_->exited) return record_result(call, browser_gone);
  return record_result(call + L" -> " + quoted(own_version().c_str()), copy_out(own_version(), version));
}

HRESULT Environment::get_UserDataFolder(LPWSTR* folder) {
  const std::wstring call = L"ICoreWebView2Environment7.get_UserDataFolder()";
  if (browser_->exited) return record_result(call, browser_gone);
  // The folder as settled when the environment was created, which may be the default beside the
  // executable rather than one the program named.
  return record_result(call + L" -> " + quoted(folder_.c_str()), copy_out(folder_, folder));
}

HRESULT Environment::add_NewBrowserVersionAvailable(
    ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) {
  const std::wstring call =
      L"ICoreWebView2Environment.add_NewBrowserVersionAvailable(" + present(handler, L"handler") + L")";
  if (browser_->exited) return record_result(call, browser_gone);
  if (handler == nullptr || token == nullptr) return record_result(call, E_INVALIDARG);
  // Each registration takes the next number, so a handler added twice gets two tokens and is
  // called twice.
  token->value = next_token_++;
  new_version_.emplace_back(token->value, handler);
  return record_result(call, S_OK);
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  const std::wstring call =
      L"ICoreWebView2Environment.remove_NewBrowserVersionAvailable(" + std::to_wstring(token.value) + L")";
  if (browser_->exited) return record_result(call, browser_gone);
  // A token that matches nothing removes nothing, and the call still succeeds.
  std::erase_if(new_version_, [&](const auto& entry) { return entry.first == token.value; });
  return record_result(call, S_OK);
}

// The announcement goes through the message queue, so handlers do not run inside the page action
// that caused it. The captured ComPtr keeps the environment alive until then.
void Environment::announce_new_version() {
  post_task([self = ComPtr<Environment>(this)] {
    const auto handlers = self->new_version_;  // a handler may remove itself
    record(L"runtime: NewBrowserVersionAvailable to " + std::to_wstring(handlers.size()) + L" handler(s)");
    // Works on the copy, so a handler removed by an earlier one during this round is still called.
    // The event has no arguments object, hence the null.
    for (const auto& entry : handlers) entry.second->Invoke(self.Get(), nullptr);
  });
}

void* Environment::find_interface(REFIID iid) {
  // Answered ahead of the chain because a fault can withhold this interface, and because the query
  // for it belongs in the record.
  if (iid == __uuidof(ICoreWebView2Environment10)) {
    return optional_interface(L"ICoreWebView2Environment", L"ICoreWebView2Environment10",
                              faults_->missing(L"environment10"),
                              static_cast<ICoreWebView2Environment10*>(this));
  }
  // A runtime without the tenth has none of the later ones either.
  if (iid == __uuidof(ICoreWebView2Environment11) && faults_->missing(L"environment10")) return nullptr;
  // The tenth is left out of this list on purpose: added here, it would be found even when the
  // fault says it is missing, if the test above were ever bypassed.
  return as_chain<IUnknown, ICoreWebView2Environment, ICoreWebView2Environment2, ICoreWebView2Environment3,
                  ICoreWebView2Environment4, ICoreWebView2Environment5, ICoreWebView2Environment6,
                  ICoreWebView2Environment7, ICoreWebView2Environment8, ICoreWebView2Environment9,
                  ICoreWebView2Environment11>(iid);
}

HRESULT Environment::get_FailureReportFolderPath(LPWSTR* folder) {
  const std::wstring call = L"ICoreWebView2Environment11.get_FailureReportFolderPath()";
  if (browser_->exited) return record_result(call, browser_gone);
  // The path is derived from this environment's user data folder, so environments on different
  // folders can report different paths.
  return record_result(call, copy_out(failure_report_folder(folder_), folder));
}

// This call and the one with options differ only in the text they record; the checks and the
// completion are in start_controller.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent, ControllerHandler* handler) {
  return start_controller(L"ICoreWebView2Environment.CreateCoreWebView2Controller(" + window(parent) + L", " +
                              present(handler, L"handler") + L")",
                          parent, handler);
}

// The new options object has no tie to this environment. Its only reference goes to the caller.
HRESULT Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) {
  const std::wstring call = L"ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions()";
  if (browser_->exited) return record_result(call, browser_gone);
  if (options == nullptr) return record_result(call, E_POINTER);
  *options = make_object<ControllerOptions>().Detach();
  return record_result(call, S_OK);
}

HRESULT Environment::CreateCoreWebView2ControllerWithOptions(HWND parent,
                                                             ICoreWebView2ControllerOptions* options,
                                                             ControllerHandler* handler) {
  // The options are written into the record as they stand at this moment and are not passed on, so
  // changing them afterwards has no effect on the controller.
  return start_controller(L"ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions(" +
                              window(parent) + L", " + describe(options) + L", " +
                              present(handler, L"handler") + L")",
                          parent, handler);
}

// Checks the request and queues its completion. The order decides which error wins: an exited
// browser, then an injected fault, then a null handler. After any of these the handler is not
// called, and the returned code is all the program gets.
HRESULT Environment::start_controller(std::wstring_view call, HWND parent, ControllerHandler* handler) {
  if (browser_->exited) return record_result(call, browser_gone);
  if (const auto fault = faults_->call(L"controller")) return record_result(call, *fault);
  if (handler == nullptr) return record_result(call, E_INVALIDARG);
  record(call);
  record(describe_parent(parent));
  // Holds the faults, the browser process and the handler but not the environment, so the
  // controller still arrives if the program releases the environment while waiting.
  auto complete = [faults = faults_, browser = browser_, parent,
                   handler = ComPtr<ControllerHandler>(handler)] {
    complete_controller(faults, browser, parent, handler);
  };
  // A delay of 0 still goes through the message queue, so the handler cannot run before this
  // method has returned.
  post_task(std::move(complete), delays_.controller_ms);
  return S_OK;
}

}  // namespace korvex::webview2_standin

using namespace korvex::webview2_standin;

// What Microsoft's WebView2Loader.dll calls once it has found this runtime:
// its own flag (only the low byte carries anything), how it found the runtime
// (0 installed, 1 named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), the user data
// folder it chose, the program's options and a completion handler of its own
// that passes the result on to the program's.
STDAPI CreateWebViewEnvironmentWithOptionsInternal(bool loader_flag, int runtime_kind, PCWSTR userDataFolder,
                                                   ICoreWebView2EnvironmentOptions* environmentOptions,
                                                   EnvironmentHandler* environmentCreatedHandler) {
  // Put together before the checks, because each early refusal records it along with its error.
  const std::wstring call = L"CreateWebViewEnvironmentWithOptionsInternal(" + flag(loader_flag) +
                            L", runtime kind " + std::to_wstring(runtime_kind) + L", " +
                            quoted(userDataFolder) + L", " + present(environmentOptions, L"options") + L", " +
                            present(environmentCreatedHandler, L"handler") + L")";
  // Read anew for each environment and then shared with its controllers, so a changed variable
  // takes effect with the next environment.
  auto faults = Faults::from_environment();
  if (const auto fault = faults->call(L"environment")) return record_result(call, *fault);
  if (environmentCreatedHandler == nullptr) return record_result(call, E_INVALIDARG);
  if (const HRESULT apartment = check_apartment(); FAILED(apartment)) return record_result(call, apartment);
  record(call);
  // Comes after the checks, so a refused call leaves no option reads in the record.
  if (environmentOptions != nullptr) read_options(environmentOptions);
  // Microsoft's loader hands over any version it finds; the runtime itself
  // refuses a program that needs a newer one, with the code the loader gives
  // for no compatible runtime.
  const std::wstring target =
      option_text(environmentOptions, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  // Returns its code directly, as do the later exits, because the call itself is already in the
  // record.
  if (target_newer_than_runtime(target)) {
    record(L"runtime: version " + own_version() + L" is older than the target " + target);
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  std::wstring folder = user_data_folder(userDataFolder);
  record(L"user data folder " + quoted(folder.c_str()));
  std::wstring identity = browser_identity(environmentOptions);
  // A live browser of another version or other options on the folder: the call itself fails.
  if (const auto holder = profile_holder(folder); holder && *holder != identity) {
    record(L"runtime: the user data folder is held by another browser (" + *holder + L")");
    return profile_in_use;
  }
  const Delays delays = Delays::from_environment();
  // The folder and identity are captured as strings and the handler with a reference, since the
  // caller's pointers need not outlive this call. The options are not captured; what the
  // completion needs from them is already in the identity.
  auto complete = [faults = std::move(faults), delays, folder = std::move(folder),
                   identity = std::move(identity),
                   handler = ComPtr<EnvironmentHandler>(environmentCreatedHandler)] {
    complete_environment(faults, delays, folder, identity, handler);
  };
  post_task(std::move(complete), delays.environment_ms);
  return S_OK;
}
