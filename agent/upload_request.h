// CUploadRequest: what one HTTP upload sends: the target URL split into
// host and path, named settings (keys, token, the entry's texts), the files
// and the last measured transfer rate. One per agent, reused.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct UploadFileEntry {
  std::u16string fieldName;
  std::u16string path;
  std::u16string contentType;
};

class CUploadRequest {
 public:
  // Accepts "http://host[:80]/path" and "https://host[:443]/path" only: no
  // other scheme or port, no user name or password, no query or fragment.
  // A refused URL leaves the request unchanged.
  bool SetUrl(const std::string& url);

  void ClearSettings() { settings_.clear(); }
  void SetSetting(const std::string& key, const std::string& value) { settings_[key] = value; }
  void GetSettings(std::map<std::string, std::string>* settings) const { *settings = settings_; }
  // The value of `key`, empty when unset.
  std::string Setting(const std::string& key) const;

  void ClearFiles() { files_.clear(); }
  void AddFile(const std::u16string& fieldName, const std::u16string& path, const std::u16string& contentType) {
    files_.push_back({fieldName, path, contentType});
  }
  void GetFiles(std::vector<UploadFileEntry>* files) const { *files = files_; }

  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }
  const std::string& path() const { return path_; }
  bool secure() const { return secure_; }
  uint16_t port() const { return secure_ ? 443 : 80; }
  int32_t rate() const { return rate_; }
  void set_rate(int32_t rate) { rate_ = rate; }

 private:
  std::string url_;
  std::string host_;
  std::string path_;
  bool secure_ = false;
  std::vector<UploadFileEntry> files_;
  std::map<std::string, std::string> settings_;
  int32_t rate_ = 5600;
};
