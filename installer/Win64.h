// WOW64 support: the operating system's 64-bit functions bound by name, so that the 32-bit
// runtime can tell whether it runs on 64-bit Windows; and the system libraries preloaded
// at start.
#pragma once

#include <windows.h>

namespace om {

bool GetNativeSystemInfoSafe(SYSTEM_INFO& info);
bool IsWow64ProcessSafe(HANDLE process, BOOL& flag);
bool HasFsRedirectionControl();
bool IsWow64Capable();          // computed once
bool DefaultRegistryView();     // registry reads use the 64-bit view by default: never here
// 64-bit Windows: a 32-bit process under WOW64, or a 64-bit process.
bool IsWindows64();
// Preloads shell32, USP10, MSLS31 and RICHED32 once, quietly; failures are ignored.
void InitWin64();

} // namespace om
