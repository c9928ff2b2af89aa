// A DLL that needs kolvadex_inner.dll from its own folder: loaded by full path,
// it loads only when the loader looks for its dependencies beside it.
extern "C" __declspec(dllimport) int kolvadex_inner_value();
extern "C" __declspec(dllexport) int kolvadex_outer_value() { return kolvadex_inner_value() + 1; }
