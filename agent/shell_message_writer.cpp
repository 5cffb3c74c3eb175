/*
 * Passes the message to a thread-local messenger, built on a thread's first call and destroyed
 * when that thread ends.
 */
#include "shell_message_writer.h"

#include "PyHubnote/shell_messenger.h"

int WriteThreadShellMessage(const char16_t* kind, const char16_t* icon, const char16_t* title,
                            const std::u16string& text) {
  thread_local CShellMessenger messenger;
  return messenger.WriteMessageFile(kind, icon, title, text.c_str());
}
