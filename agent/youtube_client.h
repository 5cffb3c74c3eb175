// CYouTubeClient: the video-sharing service as the agent speaks to it:
// ClientLogin for a token, the category document, and the settings an
// upload sends. Called from pipe receiver threads (several at once) and the
// UI thread: its fields share one lock, never held across network I/O.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CYouTubeClient {
 public:
  CYouTubeClient();

  // The application name: the login form's source and the user agent of
  // the login and category requests. Returns 1.
  int SetSource(const std::string& name);
  // 1 when the service answered a token, else 0 (the token is cleared
  // first). Null texts count as empty.
  int ClientLogin(const char* email, const char* password);
  // 1 when a category document was read and parsed, else 0.
  int LoadCategories();
  // Fills the settings of the next upload; returns 1.
  int SetUploadSettings(const std::u16string& title, const std::u16string& description, const std::u16string& tags,
                        const std::u16string& category, const std::u16string& privacy);

  std::string UploadUrl() const;
  std::map<std::string, std::string> LastUploadSettings() const;
  int32_t CategoryCount() const;
  // The entry at `index` in term order (0 or less: the first). False (and
  // empty texts) past the end or before any load.
  bool CategoryAt(int32_t index, std::string* term, std::string* label) const;
  bool HasToken() const;

 private:
  mutable std::mutex lock_;
  std::string authToken_;  // empty: no login succeeded
  std::string source_;
  std::string uploadUrl_;
  std::string response_;
  std::string categoryScheme_;
  const std::string clientId_ = "ytapi-mirelon-vistamo";
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::string> lastUploadSettings_;
  std::map<std::string, std::string> categories_;
};
