// The frame's drive part: volume and device-interface broadcasts, the
// events they become, and the tables read through the frame's drives.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "agent_drives.h"
#include "device/device.h"
#include "drive_access.h"
#include "paths/paths.h"
#include "pipe_server_callback.h"
#include "support/disc_fixtures.h"
#include "zmc_frame.h"

namespace {

// Records the events; every other operation is unused here.
class EventSink : public IPipeServerCallback {
 public:
  // One entry per event, in firing order, each holding the payload as 32-bit words. The tests
  // compare whole entries, so an extra or missing word fails them as well.
  std::vector<std::vector<int32_t>> events;
  HRESULT FireEvent(int32_t eventId, const void* payload, int32_t length) override {
    // The length is in bytes: 16 gives four words, and a remainder of less than four bytes is
    // dropped.
    std::vector<int32_t> words(static_cast<size_t>(length) / 4);
    std::memcpy(words.data(), payload, words.size() * 4);
    // A payload must repeat the event's id in its first word. An empty one counts as -1, so it
    // fails for ids such as 3 and 4.
    EXPECT_EQ(words.empty() ? -1 : words[0], eventId);
    events.push_back(words);
    return 0;
  }
  HRESULT Dummy() override { return E_NOTIMPL; }
  HRESULT GetDriveInfo(int32_t, int32_t*, BSTR*) override { return E_NOTIMPL; }
  int32_t YouTube_Login(BSTR, BSTR) override { return 0; }
  HRESULT YouTube_Upload(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  int32_t YouTube_GetUploading() override { return 0; }
  HRESULT YouTude_GetCategoryCount(int32_t*) override { return E_NOTIMPL; }
  HRESULT YouTude_GetCategoryID(int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT YouTude_GetCategoryName(int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT Picorra_InitUploadToNewAlbumSession(BSTR) override { return E_NOTIMPL; }
  HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t) override { return E_NOTIMPL; }
  HRESULT Picorra_GetAuthcode(BSTR*) override { return E_NOTIMPL; }
  HRESULT Picorra_GetSmartServer(BSTR*) override { return E_NOTIMPL; }
  HRESULT Picorra_SetAuthcode(BSTR) override { return E_NOTIMPL; }
  HRESULT Picorra_SetSmartServer(BSTR) override { return E_NOTIMPL; }
  HRESULT Picorra_Login(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, int32_t, int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT Picorra_GetAlbums(BSTR, BSTR, int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT Picorra_GetAlbumByIndex(int32_t, tagALBUMINFO*) override { return E_NOTIMPL; }
  HRESULT Picorra_InsertUploadFile(BSTR) override { return E_NOTIMPL; }
  HRESULT Picorra_StartUpload() override { return E_NOTIMPL; }
  HRESULT SendToFrame(UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT GetDiscInfo(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
};

// Laid out like the Windows volume broadcast, device type 2. The size is 18, four DWORDs and one
// WORD, and not sizeof, which alignment rounds up to 20. Bit 0 of the unit mask stands for drive
// A, bit 4 for E.
struct VolumeRecord {
  DWORD size = 18;
  DWORD device_type = 2;
  DWORD reserved = 0;
  DWORD unit_mask = 0;
  WORD flags = 0;
};
// Laid out like the Windows device-interface broadcast, device type 5: 12 bytes of header, 16 of
// guid and 4 of name make the 32 in size.
struct InterfaceRecord {
  DWORD size = 32;
  DWORD device_type = 5;
  DWORD reserved = 0;
  BYTE guid[16] = {};
  char16_t name[2] = {};
};

// Gives each test a real window, since the drives post their follow-up messages to it and Pump has
// to fetch them from its queue.
class AgentDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops mappings an earlier test may have left on disk, so that every letter starts unmapped.
    // The result is ignored because the file need not exist.
    std::remove((lumi::Root() + "/drives.map").c_str());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"AgentDrivesTest";
    RegisterClassW(&window_class);
    frame_ = CreateWindowExW(0, u"AgentDrivesTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame_);
  }
  void TearDown() override { DestroyWindow(frame_); }
  // Hands every posted message to the drives, as the frame's procedure does.
  void Pump(CAgentDrives& drives) {
    MSG msg;
    // Runs until the queue is empty, so a message posted while another is being handled is fetched
    // in the same call.
    while (PeekMessageW(&msg, frame_, 0, 0, PM_REMOVE)) {
      // Recorded before it is handled, which keeps posted_ in the order of arrival.
      posted_.push_back({msg.message, msg.wParam, msg.lParam});
      drives.OnDeviceChange(frame_, msg.message, msg.wParam, msg.lParam);
    }
  }
  // Every letter maps to the same folder, so the drives differ only by letter. A failed assertion
  // here leaves this helper but not the calling test.
  void MapDvd(char letter) {
    const std::string folder = lumi::Root() + "/dvd";
    lumi::test::WriteDiscFile(folder, "VIDEO_TS/VIDEO_TS.IFO");
    lumi::DriveMapEntry entry;
    entry.path = folder;
    entry.type = "cdrom";
    ASSERT_TRUE(lumi::SetDriveMapEntry(letter, entry));
  }
  struct Posted {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  HWND frame_ = nullptr;
  EventSink sink_;
  std::vector<Posted> posted_;
};

TEST_F(AgentDrivesTest, VolumeArrivalRescansTheLowestDriveAndSendsEventThree) {
  CAgentDrives drives(&sink_);
  // Fills the tables while no letter is mapped. Without a scan, GetDiscInfo would answer E_FAIL
  // instead of 0.
  drives.ScanDrive(-1);
  int32_t disc = -1;
  ASSERT_EQ(drives.GetDiscInfo(4, &disc), 0);
  EXPECT_EQ(disc, 0);  // nothing mapped at E yet

  MapDvd('E');
  MapDvd('G');
  VolumeRecord volume;
  volume.unit_mask = (1u << 4) | (1u << 6);  // E and G in one broadcast
  // 0x8000 is the Windows code for a device arrival.
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_DEVICECHANGE, 0x8000, reinterpret_cast<LPARAM>(&volume)), 1);
  Pump(drives);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].message, WM_AGENT_VOLUME_CHANGE);
  EXPECT_EQ(posted_[0].wparam, 0x8000u);
  // The message carries a drive index and not the record's address. The mask here is 0x50, with
  // bits 4 and 6 set, and the lowest gives 4.
  EXPECT_EQ(posted_[0].lparam, 4);
  ASSERT_EQ(sink_.events.size(), 1u);
  // The words are the event id, the broadcast's code, the drive index and a closing 0.
  EXPECT_EQ(sink_.events[0], (std::vector<int32_t>{3, 0x8000, 4, 0}));
  ASSERT_EQ(drives.GetDiscInfo(4, &disc), 0);
  // 6 is the disc type for a folder with VIDEO_TS.IFO, so E was read again after it was mapped.
  EXPECT_EQ(disc, 6);
  ASSERT_EQ(drives.GetDiscInfo(6, &disc), 0);
  EXPECT_EQ(disc, 0);  // only the lowest drive is rescanned

  int32_t type = 0;
  BSTR name = nullptr;
  ASSERT_EQ(drives.GetDriveInfo(4, &type, &name), 0);
  EXPECT_EQ(type, 5);
  // The map entry has no label, so the name is the letter part alone.
  EXPECT_EQ(std::u16string(name), u"(E:)");
  SysFreeString(name);
}

TEST_F(AgentDrivesTest, IgnoredBroadcasts) {
  CAgentDrives drives(&sink_);
  VolumeRecord empty;  // a unit mask of 0 names no drive
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_DEVICECHANGE, 0x8000, reinterpret_cast<LPARAM>(&empty)), 1);
  VolumeRecord volume;
  volume.unit_mask = 1u << 4;
  // 0x8003 announces a pending removal; the mask is valid, so only the code can be the reason to
  // ignore it.
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_DEVICECHANGE, 0x8003, reinterpret_cast<LPARAM>(&volume)), 1);
  VolumeRecord port;
  port.device_type = 3;
  // A drive bit is set on purpose: the record must be ignored for its device type 3, a port, and
  // not for an empty mask.
  port.unit_mask = 1;
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_DEVICECHANGE, 0x8000, reinterpret_cast<LPARAM>(&port)), 1);
  // An lparam of 0 means there is no record to read.
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_DEVICECHANGE, 0x8000, 0), 1);
  // This sends the agent's own message directly. 0x8001 only asks whether a removal is allowed,
  // and no event may follow from it.
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_AGENT_VOLUME_CHANGE, 0x8001, 4), 1);
  Pump(drives);
  EXPECT_TRUE(posted_.empty());
  EXPECT_TRUE(sink_.events.empty());
  int32_t disc = 0;
  EXPECT_EQ(drives.GetDiscInfo(0, &disc), E_FAIL);  // nothing scanned
}

TEST_F(AgentDrivesTest, DeviceInterfaceSendsEventFourWithoutRescan) {
  CAgentDrives drives(&sink_);
  InterfaceRecord usb;
  // 0x8004 reports a completed removal.
  EXPECT_EQ(drives.OnDeviceChange(frame_, WM_DEVICECHANGE, 0x8004, reinterpret_cast<LPARAM>(&usb)), 1);
  Pump(drives);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].message, WM_AGENT_INTERFACE_CHANGE);
  ASSERT_EQ(sink_.events.size(), 1u);
  // Unlike event 3, this one has two words and names no drive.
  EXPECT_EQ(sink_.events[0], (std::vector<int32_t>{4, 0x8004}));
  int32_t disc = 0;
  EXPECT_EQ(drives.GetDiscInfo(4, &disc), E_FAIL);  // no drive was scanned
}

TEST_F(AgentDrivesTest, RegisteredFrameHearsUsbDevices) {
  CAgentDrives drives(&sink_);
  // Has to come before the notification below, which reaches the frame only while it is
  // registered.
  ASSERT_TRUE(drives.RegisterDeviceChange(frame_));
  EXPECT_EQ(lumi::NotifyDeviceInterface(GUID_DEVINTERFACE_USB_DEVICE, 0x8000, u"\\\\?\\USB#VID_0001&PID_0002#1#x"), 1);
  // One call covers both steps: handling the broadcast posts the agent's message, which the same
  // loop then fetches and turns into the event.
  Pump(drives);
  ASSERT_EQ(posted_.size(), 2u);  // the broadcast, then the agent's own message
  EXPECT_EQ(posted_[0].message, WM_DEVICECHANGE);
  EXPECT_EQ(posted_[1].message, WM_AGENT_INTERFACE_CHANGE);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0], (std::vector<int32_t>{4, 0x8000}));
  drives.UnregisterDeviceChange();
  // 0 here against 1 above shows that the registration is really gone.
  EXPECT_EQ(lumi::NotifyDeviceInterface(GUID_DEVINTERFACE_USB_DEVICE, 0x8004, u"x"), 0);
}

}  // namespace
