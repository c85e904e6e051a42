// A DLL of the tests' own, which no system folder has: copies of it under
// other names go where a load by name must not look.
extern "C" __declspec(dllexport) int korvex_search_probe() {
  return 1;
}
