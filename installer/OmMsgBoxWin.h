// The message box and the inform dialog as windows. Mode: 0 puts the caption into the text
// as a heading, 1 is plain, 2 plain with the Close command disabled; a value above 2 is the
// owner window (plain). Modes 0 to 2 own the box by the active window.
#pragma once

#include "OmMsgBox.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace om {

int ShowMessage(uintptr_t mode, const std::string& text, const std::string& caption, int timeoutMs, unsigned style,
                int charset, const std::string& buttons);
void ErrorBox(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
              const std::string& buttons);
void AttentionBox(uintptr_t mode, const std::string& text, const std::string& caption, int timeoutMs, int charset,
                  const std::string& buttons);
bool ConfirmBox(uintptr_t mode, const std::string& text, const std::string& caption, int timeoutMs, int charset,
                const std::string& buttons);
bool OkCancelBox(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                 const std::string& buttons);
void SetMsgBoxFont(const std::string& name, int size, int charset);
void SetMsgBoxPosition(int x, int y);

bool ShowInform(HWND owner, const std::string& caption, const std::string& buttonCaption, int charset, int fontSize,
                const std::string& fontName, bool rightToLeft, int height, int width, const std::string& url,
                const std::string& text);

} // namespace om
