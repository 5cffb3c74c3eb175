// The player's media items, their error items and its playlists.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "com/unknown.h"
#include "mediaplayer/media_player.h"

namespace lumi::mediaplayer {

// A copy of `text` for an out parameter (E_POINTER for a null one).
HRESULT CopyText(const std::u16string& text, BSTR* out);

// What opening an item found; fixed when the item is made.
struct ItemFacts {
  HRESULT error = S_OK;            // 0x80070002 missing, VFW_E_UNSUPPORTED_STREAM unrecognised
  double duration = 0.0;           // seconds, 0 when unknown
  LONG width = 0, height = 0;      // 0 x 0 without video
  double frameSeconds = 1.0 / 30;  // one picture's time, for stepping
  LONG audioStreams = 0;
};

class ErrorItem final : public CUnknown, public IWMPErrorItem2 {
 public:
  ErrorItem(IUnknown* outer, HRESULT code, std::u16string description);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT get_errorCode(LONG* code) override;
  HRESULT get_errorDescription(BSTR* description) override;
  HRESULT get_condition(LONG* condition) override;

 private:
  HRESULT code_;
  std::u16string description_;
};

// A media item: the URL it was made from and what the probe found. Events
// hand it out as IDispatch.
class MediaItem final : public CUnknown, public IWMPMedia2, public IDispatch {
 public:
  MediaItem(IUnknown* outer, std::u16string url);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT get_isIdentical(IWMPMedia* other, VARIANT_BOOL* identical) override;
  HRESULT get_sourceURL(BSTR* url) override;
  HRESULT get_imageSourceWidth(LONG* width) override;
  HRESULT get_imageSourceHeight(LONG* height) override;
  HRESULT get_duration(double* seconds) override;
  HRESULT get_error(IWMPErrorItem** item) override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;

  const std::u16string& url() const { return url_; }
  const ItemFacts& facts() const { return facts_; }
  bool HasVideo() const { return facts_.width > 0 && facts_.height > 0; }
  // The probe's failure, or the player's graph failing to render the file.
  HRESULT Error() const { return FAILED(facts_.error) ? facts_.error : render_error_.load(); }
  void SetRenderError(HRESULT error) { render_error_ = error; }
  // The item behind an interface this library handed out; null for a
  // foreign object.
  static MediaItem* From(IUnknown* object);
  // A new item (one reference) for `url`, probed at once.
  static ComPtr<MediaItem> Make(const std::u16string& url);

 private:
  std::u16string url_;
  ItemFacts facts_;
  std::atomic<HRESULT> render_error_{S_OK};
};

class PlayerPlaylist final : public CUnknown, public IWMPPlaylist {
 public:
  explicit PlayerPlaylist(IUnknown* outer);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT get_count(LONG* count) override;
  HRESULT get_item(LONG index, IWMPMedia** item) override;
  HRESULT clear() override;
  HRESULT insertItem(LONG index, IWMPMedia* item) override;
  HRESULT removeItem(IWMPMedia* item) override;

  static PlayerPlaylist* From(IUnknown* object);
  static ComPtr<PlayerPlaylist> Make();
  std::vector<ComPtr<MediaItem>> Items() const;

 private:
  mutable std::mutex lock_;
  std::vector<ComPtr<MediaItem>> items_;
};

}  // namespace lumi::mediaplayer
