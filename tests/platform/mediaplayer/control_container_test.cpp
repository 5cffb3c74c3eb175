// The control container hosting the stand-in player: making the control
// by its class id, handing it the window, the video window that follows
// the container's size, and the control's release with the window.
#include <gtest/gtest.h>

#include "com/com_runtime.h"
#include "media_files.h"
#include "mediaplayer/media_player.h"
#include "types/text.h"
#include "window/window.h"

namespace {

using lumi::ComPtr;

constexpr char16_t kPlayerClassId[] = u"{6BF52A52-394A-11d3-B153-00C04F79FAA6}";

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AtlAxWinInit());
    ASSERT_TRUE(AtlAxWinInit());  // again: already registered
    window = CreateWindowExW(0, u"AtlAxWin71", u"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(AtlAxGetHost(window, unknown.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IAxWinHostWindow, host.OutVoid()), S_OK);
  }
  void TearDown() override {
    host.Reset();
    if (IsWindow(window)) DestroyWindow(window);
    lumi::PumpMessages();
  }
  HRESULT OpenInPlayer(IWMPPlayer* player, const std::string& path) {
    BSTR url = SysAllocString(lumi::Utf8ToUtf16(path).c_str());
    const HRESULT hr = player->put_URL(url);
    SysFreeString(url);
    return hr;
  }

  HWND window = nullptr;
  ComPtr<IAxWinHostWindow> host;
};

TEST_F(ContainerTest, RefusesWhatItCannotHost) {
  ComPtr<IUnknown> none;
  EXPECT_EQ(host->QueryControl(IID_IWMPPlayer, none.OutVoid()), E_FAIL);
  EXPECT_EQ(host->CreateControl(u"not a class id", window, nullptr), E_INVALIDARG);
  EXPECT_EQ(host->CreateControl(u"{00000000-0000-0000-0000-00000000ABCD}", window, nullptr), REGDB_E_CLASSNOTREG);
  HWND plain = CreateWindowExW(0, u"AtlAxWinLic71", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(AtlAxGetHost(plain, none.ReleaseAndGetAddressOf()), S_OK);  // the licensed class hosts too
  DestroyWindow(plain);
}

TEST_F(ContainerTest, TheHostedPlayerShowsAVideoWindowSizedWithTheContainer) {
  ASSERT_EQ(host->CreateControl(kPlayerClassId, window, nullptr), S_OK);
  ComPtr<IWMPPlayer> player;
  ASSERT_EQ(host->QueryControl(IID_IWMPPlayer, player.OutVoid()), S_OK);
  EXPECT_EQ(GetWindow(window, GW_CHILD), nullptr);  // nothing current yet

  ASSERT_EQ(OpenInPlayer(player.Get(), lumi::test::MediaFixture("mpeg1")), S_OK);
  HWND video = GetWindow(window, GW_CHILD);
  ASSERT_NE(video, nullptr);
  RECT rect{};
  ASSERT_TRUE(GetClientRect(video, &rect));
  EXPECT_EQ(rect.right, 320);
  EXPECT_EQ(rect.bottom, 240);
  SendMessageW(window, WM_SIZE, 0, static_cast<LPARAM>(200 | (100 << 16)));
  ASSERT_TRUE(GetClientRect(video, &rect));
  EXPECT_EQ(rect.right, 200);
  EXPECT_EQ(rect.bottom, 100);

  // Sound only: no video window.
  ASSERT_EQ(OpenInPlayer(player.Get(), lumi::test::MediaFixture("mp2")), S_OK);
  EXPECT_FALSE(IsWindow(video));
  EXPECT_EQ(GetWindow(window, GW_CHILD), nullptr);

  // The window's end releases the control: ours is the last reference.
  DestroyWindow(window);
  EXPECT_EQ(player->AddRef(), 2u);
  player->Release();
}

}  // namespace
