#include <windows.h>

// Loading and unloading always succeed: the library acquires nothing at load
// time (the default key is read on first use), so there is nothing to set up
// or release here.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
