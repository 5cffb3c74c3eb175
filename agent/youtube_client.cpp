#include "youtube_client.h"

#include "http/http.h"
#include "types/text.h"
#include "upload_replies.h"
#include "upload_settings.h"
#include "upload_text.h"

namespace {

// Login and category calls are not aborted when the agent stops: these
// limits bound how long a stop waits for them.
lumi::http::HttpLimits ServiceCallLimits() {
  lumi::http::HttpLimits limits;
  limits.connectTimeoutMs = 10000;
  limits.transferTimeoutMs = 30000;
  limits.lowSpeedSeconds = 15;
  limits.maxResponseBytes = 1u << 20;
  return limits;
}

std::string ReadInPieces(lumi::http::HttpRequest& request) {
  std::string text;
  char piece[260];
  while (size_t count = request.Read(piece, sizeof(piece))) text.append(piece, count);
  return text;
}

}  // namespace

CYouTubeClient::CYouTubeClient() : categoryScheme_(ReadUploadSettings().categoryScheme) {}

int CYouTubeClient::SetSource(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  source_ = name;
  return 1;
}

int CYouTubeClient::ClientLogin(const char* email, const char* password) {
  std::string source;
  {
    std::lock_guard<std::mutex> guard(lock_);
    response_.clear();
    authToken_.clear();
    source = source_;
  }
  const std::string user = email ? email : "";
  const UploadSettings settings = ReadUploadSettings();
  const std::string form = "Email=" + upload_text::FormEncode(user) +
                           "&Passwd=" + upload_text::FormEncode(password ? password : "") +
                           "&service=youtube&source=" + upload_text::FormEncode(source);
  lumi::http::HttpSession session(source, lumi::http::ProxyMode::Preconfig, ServiceCallLimits());
  const ServiceHost& host = settings.videoLoginHost;
  auto request = session.OpenRequest(host.name, host.port, host.secure, "POST", "/youtube/accounts/ClientLogin");
  if (!request) return 0;
  if (!request->AddHeaders("Content-Type:application/x-www-form-urlencoded\nContent-Length:" +
                           std::to_string(form.size()))) {
    return 0;
  }
  if (!request->Send(form)) return 0;
  const std::string answer = ReadInPieces(*request);
  std::string token;
  const bool ok = ParseLoginAnswer(answer, &token);
  std::lock_guard<std::mutex> guard(lock_);
  response_ = answer;
  if (!ok) return 0;
  authToken_ = token;
  uploadUrl_ = settings.videoUploadHost.Prefix() + "/feeds/users/" + upload_text::PathSegmentEncode(user) + "/uploads";
  return 1;
}

int CYouTubeClient::LoadCategories() {
  std::string source;
  {
    std::lock_guard<std::mutex> guard(lock_);
    source = source_;
  }
  const ServiceHost host = ReadUploadSettings().videoApiHost;
  lumi::http::HttpSession session(source, lumi::http::ProxyMode::Preconfig, ServiceCallLimits());
  auto request = session.OpenRequest(host.name, host.port, host.secure, "GET", "/schemas/2007/categories.cat");
  if (!request || !request->Send("")) return 0;
  uint64_t length = 0;
  if (!request->HeaderNumber("Content-Length", &length)) return 0;
  const std::string document = ReadInPieces(*request);
  CategoryDocument parsed;
  const bool ok = ParseCategoryDocument(document, &parsed);
  std::lock_guard<std::mutex> guard(lock_);
  response_ = document;
  if (!ok) return 0;
  if (parsed.hasScheme) categoryScheme_ = parsed.scheme;
  for (auto& [term, label] : parsed.categories) categories_.emplace(term, label);  // a known term keeps its label
  return 1;
}

int CYouTubeClient::SetUploadSettings(const std::u16string& title, const std::u16string& description,
                                      const std::u16string& tags, const std::u16string& category,
                                      const std::u16string& privacy) {
  std::u16string lowered = privacy;
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const std::string developerKey = ReadUploadSettings().developerKey;
  std::lock_guard<std::mutex> guard(lock_);
  settings_.clear();
  settings_["client_id"] = clientId_;
  settings_["developer_key"] = developerKey;
  settings_["auth_token"] = authToken_;
  settings_["category_scheme"] = categoryScheme_;
  settings_["video_title"] = lumi::Utf16ToUtf8(title);
  settings_["video_description"] = lumi::Utf16ToUtf8(description);
  settings_["video_tags"] = lumi::Utf16ToUtf8(tags);
  settings_["video_category"] = lumi::Utf16ToUtf8(category);
  settings_["privacy"] = lowered == u"private" ? "true" : "false";
  lastUploadSettings_ = settings_;
  return 1;
}

std::string CYouTubeClient::UploadUrl() const {
  std::lock_guard<std::mutex> guard(lock_);
  return uploadUrl_;
}

std::map<std::string, std::string> CYouTubeClient::LastUploadSettings() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastUploadSettings_;
}

int32_t CYouTubeClient::CategoryCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(categories_.size());
}

bool CYouTubeClient::CategoryAt(int32_t index, std::string* term, std::string* label) const {
  std::lock_guard<std::mutex> guard(lock_);
  term->clear();
  label->clear();
  const size_t position = index <= 0 ? 0 : static_cast<size_t>(index);
  if (position >= categories_.size()) return false;
  auto it = categories_.begin();
  std::advance(it, position);
  *term = it->first;
  *label = it->second;
  return true;
}

bool CYouTubeClient::HasToken() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !authToken_.empty();
}
