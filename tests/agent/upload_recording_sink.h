// An IUploadProgressCallback that writes down every report, for the tests
// of the poster and the progress proxy.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "upload_progress_callback.h"
#include "types/text.h"

// One recorded callback. The slot number tells which method was called, the text is its string in
// UTF-8 and the values are its integers in argument order: OnRequestSent(99) becomes {5, "",
// {99}}.
struct UploadReport {
  int slot;
  std::string text;
  std::vector<int32_t> values;
  bool operator==(const UploadReport& other) const {
    return slot == other.slot && text == other.text && values == other.values;
  }
};

// Lets gtest print a readable report when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const UploadReport& report) {
  out << "{" << report.slot << ", \"" << report.text << "\"";
  for (int32_t value : report.values) out << ", " << value;
  return out << "}";
}

// The report vector has no lock, so a test must not read it while another thread may still report.
// The cancel members are atomic because that query can arrive on a worker thread.
class RecordingUploadSink : public IUploadProgressCallback {
 public:
  std::vector<UploadReport> reports;
  std::atomic<bool> cancelled{false};
  std::atomic<int> cancelQueries{0};

  // Returns copies in the order of arrival, empty when the slot never reported.
  std::vector<UploadReport> Slot(int slot) const {
    std::vector<UploadReport> found;
    for (const auto& report : reports) {
      if (report.slot == slot) found.push_back(report);
    }
    return found;
  }

  void OnResolvingName(const char16_t* text) override { Add(0, text); }
  void OnNameResolved(const char16_t* text) override { Add(1, text); }
  void OnConnectingToServer(const char16_t* text) override { Add(2, text); }
  void OnConnectedToServer(const char16_t* text) override { Add(3, text); }
  void OnSendingRequest() override { Add(4, nullptr); }
  void OnRequestSent(int32_t bytes) override { Add(5, nullptr, {bytes}); }
  void OnReceivingResponse() override { Add(6, nullptr); }
  void OnResponseReceived(int32_t bytes) override { Add(7, nullptr, {bytes}); }
  void OnClosingConnection() override { Add(8, nullptr); }
  void OnConnectionClosed() override { Add(9, nullptr); }
  void OnUploadFileStart(const char16_t* path) override { Add(10, path); }
  void OnUploadProgress(const char16_t* path, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                        int32_t g) override {
    Add(11, path, {a, b, c, d, e, f, g});
  }
  void OnUploadFileDone(const char16_t* path, HRESULT result) override { Add(12, path, {result}); }
  // Counted but not recorded, which is why number 13 is missing below. The tests can so compare
  // whole report lists however often the uploader asks.
  bool IsUploadCancelled() override {
    ++cancelQueries;
    return cancelled;
  }
  void OnUploadReserved() override { Add(14, nullptr); }
  void OnBackgroundUploadComplete(HRESULT result) override { Add(15, nullptr, {result}); }

 private:
  // The text is converted to a copy, so the caller may reuse its buffer. Null and empty text look
  // the same in a report.
  void Add(int slot, const char16_t* text, std::vector<int32_t> values = {}) {
    reports.push_back({slot, text ? lumi::Utf16ToUtf8(text) : std::string(), std::move(values)});
  }
};
