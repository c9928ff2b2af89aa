// A DLL that another one of the tests' DLLs depends on (see dll_outer.cpp).
extern "C" __declspec(dllexport) int kolvadex_inner_value() { return 42; }
