// A template host double: its script is a '|'-separated list of items,
// "T:" a text item, "X:" an item of a type the player does not know (3),
// anything else a picture file name. Every operation the player calls is
// written to the host's call log ("RemoveItem 1", "SetPlacement"), and each
// item keeps what it was given, so tests read back what was passed.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "timeline/plm_template_host.h"
#include "types/text.h"

namespace plm_test {

using CallLog = std::vector<std::string>;

// Common base of the items the host owns. It lets the host keep its items in one vector and ask
// each for its type and script text, whatever interface the player uses to reach it.
class FakeItem {
 public:
  // The log is borrowed, not owned: it is the host's calls vector, which has to outlive the item.
  explicit FakeItem(CallLog* log) : log_(log) {}
  virtual ~FakeItem() = default;
  // The value GetItem hands to the player, which decides from it how to use the item pointer.
  virtual int32_t Type() const = 0;
  // The item's piece of the script as GetScript joins it, prefix included, so that MakeItem would
  // build an item of the same class from it.
  virtual std::u16string ScriptText() const = 0;

 protected:
  // Answers S_OK so that a method can record itself and succeed in one return statement. Methods
  // with a settable answer log first and then return that answer instead.
  HRESULT Log(const std::string& call) {
    log_->push_back(call);
    return S_OK;
  }
  CallLog* log_;
};

// The item has two bases, so the address of its IPLMPictureItem part differs from that of its
// FakeItem part. Pointers for the player have to be cast to the interface first, as GetItem and
// AddItem do.
class FakePicture : public FakeItem, public IPLMPictureItem {
 public:
  FakePicture(CallLog* log, std::u16string file) : FakeItem(log), file_(std::move(file)) {}
  int32_t Type() const override { return PLM_ITEM_PICTURE; }
  std::u16string ScriptText() const override { return file_; }

  // Starts from the stored record, then overwrites the source type and the file name, so a reader
  // gets 1 and file_ whatever the record holds in those two fields.
  HRESULT GetPicture(PLMPictureRecord* out) override {
    *out = record;
    out->source_type = 1;
    // An item made from a script has its name in file_ only and a zeroed record, so the name has
    // to be filled in here. 260 is the capacity passed for the field.
    lumi::CopyToField(out->file_name, 260, file_);
    return Log("GetPicture");
  }
  // Keeps the whole record and also takes the name into file_, so ScriptText and GetPicture follow
  // the new picture. The name in the record must be terminated.
  HRESULT SetPicture(const PLMPictureRecord* r) override {
    record = *r;
    file_ = r->file_name;
    return Log("SetPicture");
  }
  HRESULT GetPlacement(PLMPlacement* out) override {
    *out = placement;
    // With fail_placement set the call is not logged, though out has already been written.
    return fail_placement ? E_UNEXPECTED : Log("GetPlacement");
  }
  HRESULT SetPlacement(const PLMPlacement* p) override {
    placement = *p;
    return Log("SetPlacement");
  }
  HRESULT GetCorners(PLMCornerRecord* out) override {
    *out = corners;
    return Log("GetCorners");
  }
  HRESULT SetCorners(const PLMCornerRecord* c) override {
    corners = *c;
    return Log("SetCorners");
  }
  HRESULT GetSettingPair(PLMSettingPair* out) override {
    *out = setting;
    return Log("GetSettingPair");
  }
  HRESULT SetSettingPair(const PLMSettingPair* p) override {
    setting = *p;
    return Log("SetSettingPair");
  }
  // The value is kept and logged even when option_answer is a failure, so a test can check both
  // what was passed and how the player takes the refusal.
  HRESULT SetOption(int32_t value) override {
    option = value;
    Log("SetOption " + std::to_string(value));
    return option_answer;
  }
  // The read cursor needs no reset: on an empty list GetNextKeyframe fails for any cursor value.
  HRESULT ClearKeyframes() override {
    keyframes.clear();
    return Log("ClearKeyframes");
  }
  // Appends without sorting or merging, so two frames with the same key are both kept, in call
  // order.
  HRESULT AddKeyframe(int32_t key, const PLMPlacement* frame) override {
    keyframes.push_back({key, *frame});
    return Log("AddKeyframe " + std::to_string(key));
  }
  // Rewinds the cursor and reads through GetNextKeyframe. An empty list gives E_FAIL with both
  // outputs untouched. Neither of the two read calls is logged.
  HRESULT GetFirstKeyframe(int32_t* key, PLMPlacement* frame) override {
    cursor_ = 0;
    return GetNextKeyframe(key, frame);
  }
  // Returns the frame at the cursor and steps on. With two frames, GetFirstKeyframe gives index 0,
  // the next call gives index 1, and the one after that fails, which is how a caller finds the
  // end.
  HRESULT GetNextKeyframe(int32_t* key, PLMPlacement* frame) override {
    if (cursor_ >= keyframes.size()) return E_FAIL;
    *key = keyframes[cursor_].first;
    *frame = keyframes[cursor_].second;
    ++cursor_;
    return S_OK;
  }
  HRESULT GetAttribute1(PLMAttribute1* out) override {
    *out = attribute1;
    return Log("GetAttribute1");
  }
  HRESULT SetAttribute1(const PLMAttribute1* r) override {
    attribute1 = *r;
    return Log("SetAttribute1");
  }
  HRESULT GetAttribute2(PLMAttribute2* out) override {
    *out = attribute2;
    return Log("GetAttribute2");
  }
  HRESULT SetAttribute2(const PLMAttribute2* r) override {
    attribute2 = *r;
    return Log("SetAttribute2");
  }
  HRESULT SetPictureInfo(const PLMPictureInfo* r) override {
    info = *r;
    return Log("SetPictureInfo");
  }
  HRESULT GetPictureInfo(PLMPictureInfo* out) override {
    *out = info;
    return Log("GetPictureInfo");
  }
  HRESULT SetPictureAttribute(const PLMPictureAttribute* r) override {
    picture_attribute = *r;
    return Log("SetPictureAttribute");
  }
  HRESULT GetPictureAttribute(PLMPictureAttribute* out) override {
    *out = picture_attribute;
    return Log("GetPictureAttribute");
  }
  const std::u16string& file() const { return file_; }

  // What the player last passed, open to tests for reading and for planting values before a call.
  // The records start zeroed, so a field the player did not set reads as 0.
  PLMPictureRecord record = {};
  PLMPlacement placement = {};
  PLMCornerRecord corners = {};
  PLMSettingPair setting = {};
  PLMAttribute1 attribute1 = {};
  PLMAttribute2 attribute2 = {};
  PLMPictureInfo info = {};
  PLMPictureAttribute picture_attribute = {};
  // Pairs of key and placement in the order they were added.
  std::vector<std::pair<int32_t, PLMPlacement>> keyframes;
  int32_t option = 0;
  // The result SetOption gives; a test sets a failure code here.
  HRESULT option_answer = S_OK;
  // Makes GetPlacement answer E_UNEXPECTED.
  bool fail_placement = false;

 private:
  // The picture's name for ScriptText, file() and GetPicture. SetPicture is what changes it after
  // construction.
  std::u16string file_;
  // Index of the frame GetNextKeyframe returns next. There is one cursor per item, so two
  // interleaved readings would disturb each other.
  size_t cursor_ = 0;
};

// A text item laid out on a grid: each character is a 10 x 20 pixel cell
// from the box's top left, each line 20 pixels below the one before. The
// box's pixel corners are set by the test (corners) or follow the frame.
class FakeText : public FakeItem, public IPLMTextItem {
 public:
  // In the initializer the inner name is the parameter and the outer one the member, so the
  // argument is moved into the field.
  FakeText(CallLog* log, std::u16string text) : FakeItem(log), text(std::move(text)) {}
  int32_t Type() const override { return PLM_ITEM_TEXT; }
  // Puts the "T:" back that MakeItem cut off.
  std::u16string ScriptText() const override { return u"T:" + text; }

  HRESULT Initialize() override { return Log("Initialize"); }
  HRESULT GetFrame(PLMTextFrame* out) override {
    *out = frame;
    return Log("GetFrame");
  }
  // Only stores the frame. The corners stay as they are, and so do the answers of GetBox and
  // GetCharQuad.
  HRESULT SetFrame(const PLMTextFrame* f) override {
    frame = *f;
    return Log("SetFrame");
  }
  HRESULT Refresh(int32_t) override { return Log("Refresh"); }
  // Gives left, top, width and height, taken from the top left and bottom right corners. The
  // default corners give 0, 0, 100, 50. The result describes the box only while its sides are
  // level and upright.
  HRESULT GetBox(float box[4]) override {
    box[0] = corners[0];
    box[1] = corners[1];
    box[2] = corners[2] - corners[0];
    box[3] = corners[5] - corners[1];
    return Log("GetBox");
  }
  HRESULT GetCorners(int32_t, float out[8]) override {
    std::copy(corners, corners + 8, out);
    return Log("GetCorners");
  }
  HRESULT GetAttribute1(int32_t, int32_t, PLMAttribute1* out) override {
    *out = attribute1;
    return Log("GetAttribute1");
  }
  HRESULT SetAttribute1(const PLMAttribute1* r) override {
    attribute1 = *r;
    return Log("SetAttribute1");
  }
  // Logs the third argument alone and changes nothing: the record was already kept by
  // SetAttribute1. The other Apply calls work the same way.
  HRESULT ApplyAttribute1(int32_t, int32_t, int32_t n) override { return Log("ApplyAttribute1 " + std::to_string(n)); }
  HRESULT GetAttribute2(int32_t, int32_t, PLMAttribute2* out) override {
    *out = attribute2;
    return Log("GetAttribute2");
  }
  HRESULT SetAttribute2(const PLMAttribute2* r) override {
    attribute2 = *r;
    return Log("SetAttribute2");
  }
  HRESULT ApplyAttribute2(int32_t, int32_t, int32_t n) override { return Log("ApplyAttribute2 " + std::to_string(n)); }
  HRESULT SetOption(int32_t v) override { return Log("SetOption " + std::to_string(v)); }
  // Counts UTF-16 units without the terminator, so a buffer for GetText needs one unit more.
  int32_t GetTextLength(int32_t) override { return static_cast<int32_t>(text.size()); }
  // Writes the whole text and a terminator with no length check; the caller must have sized the
  // buffer from GetTextLength.
  HRESULT GetText(int32_t, char16_t* buffer) override {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return S_OK;
  }
  // A position equal to the length is allowed and appends. A refused position leaves both the text
  // and the log unchanged.
  HRESULT InsertText(int32_t, int32_t position, const char16_t* t) override {
    if (position < 0 || static_cast<size_t>(position) > text.size()) return E_INVALIDARG;
    text.insert(static_cast<size_t>(position), t);
    return Log("InsertText " + std::to_string(position));
  }
  HRESULT DeleteText(int32_t, int32_t position, int32_t count) override {
    // The signs are checked first because a negative value would become a huge one in the unsigned
    // sum. A range past the end is refused, not cut: on five characters, position 3 with count 3
    // gives 6 and fails.
    if (position < 0 || count < 0 || static_cast<size_t>(position) + count > text.size()) return E_INVALIDARG;
    text.erase(static_cast<size_t>(position), static_cast<size_t>(count));
    return Log("DeleteText " + std::to_string(position) + " " + std::to_string(count));
  }
  // One line plus one for each CR LF pair, so empty text has one line and "ab" followed by CR LF
  // has two. A lone CR or LF does not count.
  int32_t GetLineCount(int32_t) override {
    int32_t lines = 1;
    // Written as i + 1 < size because size() - 1 would wrap round on empty text.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == u'\r' && text[i + 1] == u'\n') ++lines;
    }
    return lines;
  }
  HRESULT GetCharQuad(int32_t, int32_t position, float quad[8], int32_t) override {
    if (position < 0 || static_cast<size_t>(position) > text.size()) return E_INVALIDARG;
    float line = 0, column = 0;
    for (int32_t i = 0; i < position; ++i) {
      if (text[i] == u'\n') {
        ++line;
        column = 0;
      } else if (text[i] != u'\r') {
        ++column;
      }
    }
    const float x = corners[0] + column * 10, y = corners[1] + line * 20;
    // Top left, top right, bottom right, bottom left, the same order as in corners.
    const float q[8] = {x, y, x + 10, y, x + 10, y + 20, x, y + 20};
    std::copy(q, q + 8, quad);
    return S_OK;
  }
  // The font is stored and logged before the answer is given, so both happen even when font_answer
  // is a failure.
  HRESULT SetFont(const PLMFontRecord* f) override {
    font = *f;
    Log("SetFont");
    return font_answer;
  }
  HRESULT ApplyFont(int32_t, int32_t, int32_t n) override { return Log("ApplyFont " + std::to_string(n)); }
  HRESULT GetFont(int32_t, int32_t, PLMFontRecord* out) override {
    *out = font;
    return Log("GetFont");
  }
  HRESULT GetFaceName(PLMFontRecord* out) override {
    *out = font;
    return Log("GetFaceName");
  }
  HRESULT SetTextAttribute1(const PLMTextAttribute1* r) override {
    text_attribute1 = *r;
    return Log("SetTextAttribute1");
  }
  HRESULT ApplyTextAttribute1(int32_t, int32_t, int32_t n) override {
    return Log("ApplyTextAttribute1 " + std::to_string(n));
  }
  HRESULT GetTextAttribute1(int32_t, int32_t, PLMTextAttribute1* out) override {
    *out = text_attribute1;
    return Log("GetTextAttribute1");
  }
  HRESULT SetTextAttribute2(const PLMTextAttribute2* r) override {
    text_attribute2 = *r;
    return Log("SetTextAttribute2");
  }
  HRESULT ApplyTextAttribute2(int32_t, int32_t, int32_t n) override {
    return Log("ApplyTextAttribute2 " + std::to_string(n));
  }
  HRESULT GetTextAttribute2(int32_t, int32_t, PLMTextAttribute2* out) override {
    *out = text_attribute2;
    return Log("GetTextAttribute2");
  }
  HRESULT ClearKeyframes(int32_t) override {
    keyframes.clear();
    return Log("ClearKeyframes");
  }
  HRESULT AddKeyframe(int32_t, int32_t key, const PLMTextKeyRecord* r) override {
    keyframes.push_back({key, *r});
    return Log("AddKeyframe " + std::to_string(key));
  }
  HRESULT GetFirstKeyframe(int32_t, int32_t* key, PLMTextKeyRecord* out) override {
    cursor_ = 0;
    // The first argument is ignored by GetNextKeyframe, so 0 stands in for it.
    return GetNextKeyframe(0, key, out);
  }
  HRESULT GetNextKeyframe(int32_t, int32_t* key, PLMTextKeyRecord* out) override {
    if (cursor_ >= keyframes.size()) return E_FAIL;
    *key = keyframes[cursor_].first;
    *out = keyframes[cursor_].second;
    ++cursor_;
    return S_OK;
  }

  std::u16string text;
  // Four x, y pairs from the top left clockwise. GetBox, GetCorners and GetCharQuad all read from
  // here, so a test moves the whole text grid by changing this array.
  float corners[8] = {0, 0, 100, 0, 100, 50, 0, 50};
  PLMTextFrame frame = {};
  PLMAttribute1 attribute1 = {};
  PLMAttribute2 attribute2 = {};
  PLMFontRecord font = {};
  PLMTextAttribute1 text_attribute1 = {};
  PLMTextAttribute2 text_attribute2 = {};
  std::vector<std::pair<int32_t, PLMTextKeyRecord>> keyframes;
  // The result SetFont gives.
  HRESULT font_answer = S_OK;

 private:
  size_t cursor_ = 0;
};

// An item of a type the player does not handle.
class FakeOther : public FakeItem {
 public:
  FakeOther(CallLog* log, std::u16string text) : FakeItem(log), text_(std::move(text)) {}
  // Neither of the two item types the doubles above report, so the player has to pass the item
  // over.
  int32_t Type() const override { return 3; }
  std::u16string ScriptText() const override { return u"X:" + text_; }

 private:
  std::u16string text_;
};

// The host owns its items. Pointers given out by GetItem and AddItem are borrowed and end with
// RemoveItem, LoadScript or the host itself; SwapItems leaves them valid, since it exchanges
// owners and not objects.
class FakeTemplateHost final : public IPLMTemplateHost {
 public:
  // Replaces all items by those of the script, and time ranges set earlier stay. An empty script
  // gives no items, while an empty piece is still an item: "a.png|" gives a picture named a.png
  // and one with an empty name.
  HRESULT LoadScript(const char16_t* text, int32_t) override {
    calls.push_back("LoadScript");
    items_.clear();
    std::u16string script(text);
    size_t from = 0;
    // The condition only keeps an empty script out, as script does not change in the loop; the
    // loop ends at the break after the last piece.
    while (!script.empty()) {
      const size_t bar = script.find(u'|', from);
      const std::u16string item =
          script.substr(from, bar == std::u16string::npos ? std::u16string::npos : bar - from);
      items_.push_back(MakeItem(item));
      if (bar == std::u16string::npos) break;
      from = bar + 1;
    }
    return S_OK;
  }
  int32_t GetItemCount() override { return static_cast<int32_t>(items_.size()); }
  HRESULT GetItem(int32_t index, int32_t* type, void** item) override {
    calls.push_back("GetItem " + std::to_string(index));
    // Checked after logging, so a refused index still shows in the log. The outputs are then left
    // alone.
    if (index < 0 || index >= GetItemCount()) return E_INVALIDARG;
    FakeItem* it = items_[index].get();
    *type = it->Type();
    // The pointer leaves as void*, which loses its type, so it has to be the exact interface
    // address the player casts back to. Passing the FakeItem address for a picture or a text would
    // make the player call through the wrong part of the object.
    if (auto* p = dynamic_cast<FakePicture*>(it)) {
      *item = static_cast<IPLMPictureItem*>(p);
    } else if (auto* t = dynamic_cast<FakeText*>(it)) {
      *item = static_cast<IPLMTextItem*>(t);
    } else {
      *item = it;
    }
    return S_OK;
  }
  // Works in two calls. With a null buffer it gives the length including the terminator, so
  // "a.png|T:ab" gives 11; with a buffer, length is read as its capacity.
  HRESULT GetScript(char16_t* buffer, int32_t* length, int32_t) override {
    std::u16string script;
    for (size_t i = 0; i < items_.size(); ++i) script += (i ? u"|" : u"") + items_[i]->ScriptText();
    if (!buffer) {
      *length = static_cast<int32_t>(script.size()) + 1;
      return S_OK;
    }
    lumi::CopyToField(buffer, static_cast<size_t>(*length), script);
    return S_OK;
  }
  // Any type other than text makes a picture with an empty name. The new item goes on top, and its
  // index is the result.
  int32_t AddItem(int32_t type, void** out) override {
    calls.push_back("AddItem " + std::to_string(type));
    if (type == PLM_ITEM_TEXT) {
      auto text = std::make_unique<FakeText>(&calls, u"");
      *out = static_cast<IPLMTextItem*>(text.get());
      // Moving the unique_ptr does not move the item, so the pointer already written to out stays
      // good.
      items_.push_back(std::move(text));
    } else {
      auto picture = std::make_unique<FakePicture>(&calls, u"");
      *out = static_cast<IPLMPictureItem*>(picture.get());
      items_.push_back(std::move(picture));
    }
    return GetItemCount() - 1;
  }
  HRESULT RemoveItem(int32_t index) override {
    calls.push_back("RemoveItem " + std::to_string(index));
    // A planted failure returns before anything is erased, but after the call was logged.
    if (remove_answer < 0) return remove_answer;
    if (index < 0 || index >= GetItemCount()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT SwapItems(int32_t a, int32_t b) override {
    calls.push_back("SwapItems " + std::to_string(a) + " " + std::to_string(b));
    if (a < 0 || b < 0 || a >= GetItemCount() || b >= GetItemCount()) return E_INVALIDARG;
    std::swap(items_[a], items_[b]);
    return S_OK;
  }
  // Ranges are kept by index and not by item: the index is not checked, and RemoveItem and
  // SwapItems do not carry ranges along.
  HRESULT SetItemTimeRange(int32_t index, float start, float end) override {
    calls.push_back("SetItemTimeRange " + std::to_string(index));
    ranges[index] = {start, end};
    return S_OK;
  }
  // Fails with the outputs untouched for an index that was not given a range.
  HRESULT GetItemTimeRange(int32_t index, float* start, float* end) override {
    const auto it = ranges.find(index);
    if (it == ranges.end()) return E_FAIL;
    *start = it->second.first;
    *end = it->second.second;
    return S_OK;
  }
  HRESULT StopShowing() override {
    calls.push_back("StopShowing");
    return S_OK;
  }
  HRESULT SetCanvas(const PLMCanvas* c) override {
    calls.push_back("SetCanvas");
    canvas = *c;
    return S_OK;
  }
  HRESULT GetCanvas(PLMCanvas* out) override {
    *out = canvas;
    return S_OK;
  }
  // Draws nothing. std::to_string writes six decimals, so a progress of 0.5 is logged as "Render
  // 0.500000".
  HRESULT Render(uint32_t*, float progress) override {
    calls.push_back("Render " + std::to_string(progress));
    return S_OK;
  }
  HRESULT SetBaseFolder(const char16_t* folder) override {
    calls.push_back("SetBaseFolder " + lumi::Utf16ToUtf8(folder));
    return S_OK;
  }

#define PLM_FAKE_NOTIMPL \
  { return E_NOTIMPL; }
  // These slots answer E_NOTIMPL and log nothing, so a call to one shows in its result and not in
  // the log.
  HRESULT Unused2() override PLM_FAKE_NOTIMPL
  HRESULT Unused5() override PLM_FAKE_NOTIMPL
  HRESULT Unused9() override PLM_FAKE_NOTIMPL
  HRESULT Unused10() override PLM_FAKE_NOTIMPL
  HRESULT Unused11() override PLM_FAKE_NOTIMPL
  HRESULT Unused12() override PLM_FAKE_NOTIMPL
  HRESULT Unused15() override PLM_FAKE_NOTIMPL
  HRESULT Unused16() override PLM_FAKE_NOTIMPL
  HRESULT Unused17() override PLM_FAKE_NOTIMPL
  HRESULT Unused22() override PLM_FAKE_NOTIMPL
  HRESULT Unused23() override PLM_FAKE_NOTIMPL
#undef PLM_FAKE_NOTIMPL

  FakeItem* Item(size_t i) { return items_.at(i).get(); }
  // Null when the item is of another class, while an index past the end throws from at().
  FakePicture* Picture(size_t i) { return dynamic_cast<FakePicture*>(Item(i)); }
  FakeText* Text(size_t i) { return dynamic_cast<FakeText*>(Item(i)); }
  size_t Count() const { return items_.size(); }
  // How often a call (by its first word and arguments) was logged.
  size_t Calls(const std::string& call) const { return static_cast<size_t>(std::count(calls.begin(), calls.end(), call)); }

  // Declared before items_, so it is destroyed after them; each item holds a pointer to it.
  CallLog calls;
  // The seventh and eighth values are the host's own; a player keeps them.
  PLMCanvas canvas = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  std::map<int32_t, std::pair<float, float>> ranges;
  // A negative value makes RemoveItem fail with it.
  HRESULT remove_answer = S_OK;

 private:
  // rfind with start 0 can match at the beginning only, so it tests for a prefix: "T:hello" is a
  // text "hello", but "a T:b" is a picture.
  std::unique_ptr<FakeItem> MakeItem(const std::u16string& text) {
    if (text.rfind(u"T:", 0) == 0) return std::make_unique<FakeText>(&calls, text.substr(2));
    if (text.rfind(u"X:", 0) == 0) return std::make_unique<FakeOther>(&calls, text.substr(2));
    return std::make_unique<FakePicture>(&calls, text);
  }

  // In host index order, the order GetScript writes.
  std::vector<std::unique_ptr<FakeItem>> items_;
};

// The library's two exports over FakeTemplateHost, counting live hosts.
inline int& LiveFakeHosts() {
  // A static in an inline function is one object for the whole program, so sources that include
  // this header share the count.
  static int live = 0;
  return live;
}
inline IPLMTemplateHost* GetFakeTemplateHost(int32_t) {
  ++LiveFakeHosts();
  return new FakeTemplateHost();
}
// Deletes through the concrete type, so the right destructor runs without help from the interface.
// The host must have come from GetFakeTemplateHost.
inline void ReleaseFakeTemplateHost(IPLMTemplateHost* host) {
  --LiveFakeHosts();
  delete static_cast<FakeTemplateHost*>(host);
}
inline PLMTemplateLibrary FakeTemplateLibrary() { return {&GetFakeTemplateHost, &ReleaseFakeTemplateHost}; }

}  // namespace plm_test
