// Touch-shell messages of the agent: each thread that writes one (pipe
// receivers, the photo thread, the UI thread) uses a CShellMessenger of its
// own, as the messenger requires.
#pragma once

#include <string>

// 1 when the message file was written, else 0.
int WriteThreadShellMessage(const char16_t* kind, const char16_t* icon, const char16_t* title,
                            const std::u16string& text);
