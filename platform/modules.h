// Modules and their string tables. The engine is part of the program, so the
// only module is the main one; its message table is the one the engine
// registers at start-up.
#pragma once
#include "platform/wintypes.h"

// The main module for null; null for every other name unless a test named a
// module loaded with SetLoadedModuleForTest.
HMODULE GetModuleHandleA(LPCSTR name);
// Full path of a module (the program's own path for the main module).
DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
// Copies string `id` of the module's table into `buffer` (at most max-1
// characters and a zero); answers the characters copied, 0 when the module has
// no table or no such string.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max);

// The main module's string table: answers the text of an id, or null.
using StringTableLookup = const char* (*)(UINT id);
void RegisterMainStringTable(StringTableLookup lookup);

// Makes GetModuleHandleA(name) answer a module with this path (null path: unload).
void SetLoadedModuleForTest(LPCSTR name, LPCSTR path);

// The platform's debugger output: one line to standard error.
void OutputDebugStringA(LPCSTR text);
