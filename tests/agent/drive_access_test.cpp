// The optical drive access layer: slot checks, the three commands, the
// sense table, the table-of-contents count, and the SG_IO and CD-ROM-ioctl
// transports through the device seam.
#include <gtest/gtest.h>
#include <climits>
#include <linux/cdrom.h>
#include <scsi/sg.h>

#include <cstring>
#include <map>
#include <vector>

#include "drive_access.h"
#include "drive_device_io.h"

namespace {

// A transport that answers from a script and records every request.
struct ScriptedAnswer {
  std::vector<BYTE> data;    // copied to the request's data
  HRESULT result = 0;
  std::vector<BYTE> sense;   // copied to the request's sense
};

// The block is copied when Execute is entered, before the answer is written, so the record shows
// what was sent and not what came back.
struct RecordedRequest {
  int index;
  ScsiRequestBlock request;
  DWORD timeout_ms;
};

// One script serves every access object a test creates, so requests from several of them add up in
// the same list. Slots must be filled before the access object is constructed, because SetUp
// copies them; answers may change later, since Execute looks them up at each call.
struct Script {
  std::map<int, DriveSlot> slots;  // filled at set-up
  HRESULT setup_result = 0;
  std::map<BYTE, ScriptedAnswer> answers;  // by opcode
  std::vector<RecordedRequest> requests;
};

class FakeTransport : public CDriveTransport {
 public:
  FakeTransport(DriveSlot* slots, Script* script) : slots_(slots), script_(script) {}
  HRESULT SetUp() override {
    // Only scripted indexes are written, and this happens even when setup_result is a failure. An
    // index left out keeps its initial slot, which the tests then see as no device.
    for (const auto& [index, slot] : script_->slots) slots_[index] = slot;
    return script_->setup_result;
  }
  HRESULT Execute(int index, ScsiRequestBlock* request, DWORD timeout_ms) override {
    script_->requests.push_back({index, *request, timeout_ms});
    const auto found = script_->answers.find(request->cdb[0]);
    // An opcode without an entry succeeds and leaves both buffers untouched. ReadTocRequest needs
    // this to see what the caller itself put into the buffer.
    if (found == script_->answers.end()) return 0;
    const ScriptedAnswer& answer = found->second;
    // The copy stops at the shorter of answer and buffer, so a short answer leaves the tail as the
    // caller prepared it.
    if (!answer.data.empty())
      std::memcpy(request->data, answer.data.data(), std::min<size_t>(answer.data.size(), request->data_length));
    if (!answer.sense.empty())
      std::memcpy(request->sense, answer.sense.data(), std::min<size_t>(answer.sense.size(), 16));
    // The result is independent of the copying above: a failing command can still deliver data.
    return answer.result;
  }

 private:
  DriveSlot* slots_;
  Script* script_;
};

// The defaults describe a mapped drive, since any adapter other than 0xFF passes the mapping
// check. Device type 5 is the SCSI type for CD and DVD drives.
DriveSlot OpticalSlot(int index, BYTE adapter = 1, BYTE target = 2, BYTE lun = 0) {
  DriveSlot slot;
  slot.index = index;
  slot.adapter = adapter;
  slot.target = target;
  slot.lun = lun;
  slot.device_type = 5;
  return slot;
}

// TOC bytes: header then one descriptor per control value.
std::vector<BYTE> Toc(int first, int last, const std::vector<BYTE>& controls) {
  // The length in bytes 0 and 1 stays zero; the helper fills in just the track range and the
  // control bytes.
  std::vector<BYTE> toc(kTocBytes, 0);
  toc[2] = static_cast<BYTE>(first);
  toc[3] = static_cast<BYTE>(last);
  // Descriptors take 8 bytes each after the 4-byte header, and the control byte is the second one:
  // the third track's lands at 4 + 16 + 1 = 21.
  for (size_t i = 0; i < controls.size() && i < kTocDescriptors; ++i) toc[4 + 8 * i + 1] = controls[i];
  return toc;
}

class DriveAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory must be in place before a test constructs its CDriveAccess. Each access gets its
    // own transport, but all of them point to this fixture's script.
    SetDriveTransportFactoryForTesting(
        [this](DriveSlot* slots) { return std::make_unique<FakeTransport>(slots, &script_); });
  }
  // The factory's lambda holds a pointer to this fixture, so it must not outlive the test.
  void TearDown() override { SetDriveTransportFactoryForTesting(nullptr); }
  Script script_;
};

TEST_F(DriveAccessTest, IndexOutsideTheTableTouchesNoDevice) {
  script_.slots[4] = OpticalSlot(4);
  CDriveAccess access;
  // 26 and -1 lie just outside the valid indexes 0 to 25. Slot 4 is filled, so the refusal comes
  // from the index and not from an empty table.
  EXPECT_EQ(access.IsDoorOpen(26), kDriveErrNoDrive);
  EXPECT_EQ(access.IsDoorOpen(-1), kDriveErrNoDrive);
  BYTE toc[kTocBytes];
  EXPECT_EQ(access.ReadToc(26, toc), kDriveErrNoDrive);
  // The count passes an error on with its low 16 bits cleared, so the caller sees the error's
  // group but not the exact code.
  EXPECT_EQ(access.CountAudioTracks(26), static_cast<HRESULT>(0x80900000u));
  EXPECT_TRUE(script_.requests.empty());
}

TEST_F(DriveAccessTest, SlotChecks) {
  DriveSlot unmapped = OpticalSlot(5);
  unmapped.adapter = 0xFF;
  script_.slots[5] = unmapped;
  CDriveAccess access;
  EXPECT_EQ(access.CheckSlot(3), kDriveErrNoDrive);    // no device
  EXPECT_EQ(access.CheckSlot(5), kDriveErrNotMapped);  // device without adapter
  EXPECT_EQ(access.IsDoorOpen(5), kDriveErrNotMapped);
  EXPECT_TRUE(script_.requests.empty());
}

TEST_F(DriveAccessTest, DoorQuerySendsMechanismStatusAndReadsBitFour) {
  // Adapter, target and unit get three different numbers, so that swapped fields would show below.
  script_.slots[4] = OpticalSlot(4, 3, 1, 2);
  // Bit 0x10 of byte 1 is the door-open bit in the MECHANISM STATUS header.
  script_.answers[kOpMechanismStatus].data = {0x00, 0x10, 0, 0, 0, 0, 0, 0};
  CDriveAccess access;
  EXPECT_EQ(access.IsDoorOpen(4), 1);
  ASSERT_EQ(script_.requests.size(), 1u);
  const RecordedRequest& sent = script_.requests[0];
  EXPECT_EQ(sent.index, 4);
  EXPECT_EQ(sent.timeout_ms, 10000u);
  EXPECT_EQ(sent.request.command, 2);
  EXPECT_EQ(sent.request.adapter, 3);
  EXPECT_EQ(sent.request.target, 1);
  EXPECT_EQ(sent.request.lun, 2);
  EXPECT_EQ(sent.request.flags, 0x08);
  EXPECT_EQ(sent.request.data_length, 8u);
  EXPECT_EQ(sent.request.sense_length, 14);
  EXPECT_EQ(sent.request.cdb_length, 12);
  // Bytes 8 and 9 hold the allocation length, high byte first, and match the data_length of 8. All
  // 16 bytes are compared although the command is 12 long, so the unused tail must be zero too.
  const BYTE cdb[16] = {0xBD, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x08};
  EXPECT_EQ(std::memcmp(sent.request.cdb, cdb, 16), 0);

  // Other bits do not open the door; a failing command is not looked at.
  script_.answers[kOpMechanismStatus].data = {0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // 0xEF is every bit of byte 1 except 0x10.
  EXPECT_EQ(access.IsDoorOpen(4), 0);
  // The fields are data, result and sense. The fake copies the two data bytes despite the error,
  // so the door bit is set and the query answers 1 instead of the error.
  script_.answers[kOpMechanismStatus] = {{0x00, 0x10}, kDriveErrNoMedium, {}};
  EXPECT_EQ(access.IsDoorOpen(4), 1);
}

TEST_F(DriveAccessTest, FailedSetUpAnswersItsStatus) {
  // The slot is valid, so the errors below can come only from the failed set-up.
  script_.slots[4] = OpticalSlot(4);
  script_.setup_result = kDriveErrSenseRange;
  CDriveAccess access;
  EXPECT_EQ(access.status(), kDriveErrSenseRange);
  EXPECT_EQ(access.IsDoorOpen(4), kDriveErrSenseRange);
  EXPECT_EQ(access.CountAudioTracks(4), static_cast<HRESULT>(0x80900000u));
  EXPECT_TRUE(script_.requests.empty());
  // The free functions take just an index and reach the same failing transport through the
  // factory. They turn the negative status into false.
  EXPECT_FALSE(IsDriveDoorOpen(4));
  EXPECT_FALSE(HasAudioTracks(4));
}

TEST_F(DriveAccessTest, ReadTocRequest) {
  script_.slots[4] = OpticalSlot(4);
  CDriveAccess access;
  BYTE toc[kTocBytes];
  // The 0xEE fill makes the clearing visible: no answer is scripted for this opcode, so a zero at
  // byte 100 must come from ReadToc.
  std::memset(toc, 0xEE, sizeof(toc));
  EXPECT_EQ(access.ReadToc(4, toc), 0);
  EXPECT_EQ(toc[100], 0);  // cleared before the command
  ASSERT_EQ(script_.requests.size(), 1u);
  const ScsiRequestBlock& sent = script_.requests[0].request;
  // Bytes 7 and 8 are the allocation length 0x0324 = 804, which is the 4-byte header plus 100
  // descriptors of 8 bytes. Byte 1 is zero, which asks for block addresses instead of minutes and
  // seconds.
  const BYTE cdb[16] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24};
  EXPECT_EQ(std::memcmp(sent.cdb, cdb, 16), 0);
  EXPECT_EQ(sent.cdb_length, 10);
  EXPECT_EQ(sent.data_length, 804u);
  EXPECT_EQ(sent.flags, 0x08);
  EXPECT_EQ(script_.requests[0].timeout_ms, 10000u);
}

TEST_F(DriveAccessTest, AudioTrackCount) {
  struct Case {
    const char* name;
    std::vector<BYTE> toc;
    HRESULT result;
    HRESULT expected;
  };
  std::vector<BYTE> mixed(10, 0x10);  // adr 1, audio
  mixed[8] = mixed[9] = 0x14;          // data tracks 9 and 10
  const std::vector<BYTE> all_audio(100, 0x00);
  // A track counts as audio when control bit 0x04 is clear, so 0x02 and 0x08 both count. A claimed
  // 200 tracks stops at the 100 descriptors the buffer holds, and a last track below the first
  // gives an empty range. Errors lose their low half: 0x80A52400 becomes 0x80A50000.
  const Case cases[] = {
      {"tracks 9 and 10 data", Toc(1, 10, mixed), 0, 8},
      {"200 tracks claimed", Toc(1, 200, all_audio), 0, 100},
      {"last below first", Toc(5, 2, all_audio), 0, 0},
      {"one data track", Toc(1, 1, {0x04}), 0, 0},
      {"copy-permitted audio counts", Toc(3, 4, {0x02, 0x08}), 0, 2},
      {"no medium", {}, kDriveErrNoMedium, static_cast<HRESULT>(0x80900000u)},
      {"other sense", {}, static_cast<HRESULT>(0x80A52400u), static_cast<HRESULT>(0x80A50000u)},
  };
  script_.slots[2] = OpticalSlot(2);
  for (const Case& c : cases) {
    script_.answers[kOpReadToc] = {c.toc, c.result, {}};
    CDriveAccess access;
    EXPECT_EQ(access.CountAudioTracks(2), c.expected) << c.name;
    // Errors are negative as HRESULT, so the comparison with zero expects false for them as well
    // as for a count of zero.
    EXPECT_EQ(HasAudioTracks(2), c.expected > 0) << c.name;
  }
}

TEST_F(DriveAccessTest, ReleasedAccessAnswersNoDrive) {
  script_.slots[4] = OpticalSlot(4);
  CDriveAccess access;
  access.Release();
  // Release leaves no failure status behind, so the answer below comes from the emptied slot.
  EXPECT_EQ(access.status(), 0);
  EXPECT_EQ(access.IsDoorOpen(4), kDriveErrNoDrive);
  EXPECT_TRUE(script_.requests.empty());
}

TEST(DriveSenseTest, SenseTable) {
  struct Case {
    BYTE key, code, qualifier;
    uint32_t expected;
  };
  // Listed triples get a code of their own, and only on an exact match: 02/3A/00 is 0x8090000A,
  // but 02/3A/01 takes the general form 0x80A00000 plus key, code and qualifier, giving
  // 0x80A23A01. Keys above 0x0F are refused with 0x80900008, and all zeros means success.
  const Case cases[] = {
      {0x00, 0x00, 0x00, 0},          {0x02, 0x04, 0x00, 0x80900009u}, {0x02, 0x04, 0x03, 0x80900009u},
      {0x02, 0x04, 0x04, 0x80A20404u}, {0x06, 0x28, 0x00, 0x80900009u}, {0x06, 0x28, 0x01, 0x80A62801u},
      {0x02, 0x3A, 0x00, 0x8090000Au}, {0x02, 0x3A, 0x01, 0x80A23A01u}, {0x05, 0x24, 0x00, 0x80A52400u},
      {0x0F, 0xFF, 0xFF, 0x80AFFFFFu}, {0x10, 0x00, 0x00, 0x80900008u}, {0x72, 0x3A, 0x00, 0x80900008u},
  };
  for (const Case& c : cases) {
    BYTE sense[16] = {};
    // Fixed-format sense data keeps the key in byte 2 and the code and qualifier in bytes 12 and
    // 13.
    sense[2] = c.key;
    sense[12] = c.code;
    sense[13] = c.qualifier;
    EXPECT_EQ(static_cast<uint32_t>(MapSenseToError(sense)), c.expected)
        << std::hex << int(c.key) << "/" << int(c.code) << "/" << int(c.qualifier);
  }
}

// The device seam: one fake drive node, every call recorded.
class FakeDeviceIo : public DriveDeviceIo {
 public:
  std::string node = "/dev/fake-sr0";
  bool opens = true;
  // When false, both the address and the inquiry texts are unavailable, as if the system had no
  // record of the drive.
  bool sysfs_record = true;
  bool scsi_works = true;       // SG_IO answers
  std::vector<BYTE> door = {0, 0x10, 0, 0, 0, 0, 0, 0};
  std::vector<BYTE> sense;      // sense for every SG_IO when set
  bool sense_only_once = false;
  int sg_calls = 0;
  std::vector<sg_io_hdr_t> sg_requests;
  std::vector<std::vector<BYTE>> sg_cdbs;
  std::vector<unsigned long> ioctls;
  // Opens minus closes; it must be back at zero once the transport is gone.
  int open_fds = 0;
  // CD-ROM ioctl TOC: first, last, control per track.
  int first = 1, last = 3;
  // Indexed by track minus first, so there must be an entry for each track from first to last.
  std::vector<BYTE> controls = {0x0, 0x0, 0x4};

  int Open(const std::string& path, bool) override {
    if (!opens || path != node) return -1;
    ++open_fds;
    return 42;
  }
  void Close(int fd) override {
    EXPECT_EQ(fd, 42);
    --open_fds;
  }
  // Host 2 becomes the adapter number under pass-through, while emulation reports adapter 0, so
  // the adapter tells the tests which path filled the slot.
  bool ScsiAddress(const std::string& path, int* host, int* target, int* lun) override {
    if (path != node || !sysfs_record) return false;
    *host = 2;
    *target = 1;
    *lun = 0;
    return true;
  }
  // These texts differ from the ones Sg gives for INQUIRY, so a test can tell which source was
  // used.
  bool InquiryTexts(const std::string& path, std::string* vendor, std::string* product,
                    std::string* revision) override {
    if (path != node || !sysfs_record) return false;
    *vendor = "SYSV";
    *product = "SYSFS DRIVE";
    *revision = "1.0";
    return true;
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    EXPECT_EQ(fd, 42);
    // SG_IO calls are recorded here as well, so an empty list means that the device was not
    // touched at all.
    ioctls.push_back(request);
    if (request == SG_IO) return Sg(static_cast<sg_io_hdr_t*>(argument));
    if (request == CDROMREADTOCHDR) {
      auto* header = static_cast<cdrom_tochdr*>(argument);
      header->cdth_trk0 = static_cast<__u8>(first);
      header->cdth_trk1 = static_cast<__u8>(last);
      return 0;
    }
    if (request == CDROMREADTOCENTRY) {
      auto* entry = static_cast<cdrom_tocentry*>(argument);
      EXPECT_EQ(entry->cdte_format, CDROM_LBA);
      const int track = entry->cdte_track;
      entry->cdte_adr = 1;
      entry->cdte_ctrl = track == CDROM_LEADOUT ? 0x4 : controls[static_cast<size_t>(track - first)];
      // Track 2 starts at block 300, which needs two bytes and so exposes a wrong byte order.
      entry->cdte_addr.lba = track == CDROM_LEADOUT ? 9000 : 150 * track;
      return 0;
    }
    return -1;
  }

 private:
  int Sg(sg_io_hdr_t* header) {
    ++sg_calls;
    sg_requests.push_back(*header);
    // The recorded header still points to the caller's command buffer, which may be gone when the
    // test looks, so the command bytes are copied separately.
    sg_cdbs.emplace_back(header->cmdp, header->cmdp + header->cmd_len);
    if (!scsi_works) {
      errno = ENOTTY;
      return -1;
    }
    // The ioctl itself succeeds and the failure is in the header: status 0x02 is CHECK CONDITION,
    // and masked_status is that value shifted right by one. A sense buffer of zeros still takes
    // this branch, because only its size is tested.
    if (!sense.empty() && !(sense_only_once && sg_calls > 1)) {
      std::memcpy(header->sbp, sense.data(), std::min<size_t>(sense.size(), header->mx_sb_len));
      header->sb_len_wr = static_cast<unsigned char>(std::min<size_t>(sense.size(), header->mx_sb_len));
      header->status = 0x02;
      header->masked_status = 0x01;  // CHECK CONDITION, shifted
      header->info = SG_INFO_CHECK;
      return 0;
    }
    auto* data = static_cast<BYTE*>(header->dxferp);
    // INQUIRY carries 8 bytes of vendor, 16 of product and 4 of revision from offset 8, so the
    // caller must ask for at least 36 bytes.
    if (header->cmdp[0] == 0x12) {
      std::memset(data, 0, header->dxfer_len);
      data[0] = 5;
      std::memcpy(data + 8, "VENDOR  PRODUCT NAME    1.23", 28);
    } else if (header->cmdp[0] == 0xBD) {
      std::memcpy(data, door.data(), std::min<size_t>(door.size(), header->dxfer_len));
    }
    header->info = SG_INFO_OK;
    return 0;
  }
};

class DriveTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDriveDeviceIoForTesting(&io_); }
  void TearDown() override { SetDriveDeviceIoForTesting(nullptr); }
  DriveAccessEnvironment Nt() {
    DriveAccessEnvironment environment;
    environment.os.major = 6;
    // Index 4 has the fake node, and index 6 is an optical letter with no node to open.
    environment.drives = {{4, io_.node}, {6, ""}};
    return environment;
  }
  FakeDeviceIo io_;
};

TEST_F(DriveTransportTest, PassThroughRequestOnTheDeviceNode) {
  {
    // The inner scope destroys the access object before the last check, which needs the descriptor
    // closed.
    CDriveAccess access(Nt());
    EXPECT_EQ(access.status(), 0);
    EXPECT_FALSE(access.emulation());
    const DriveSlot& slot = access.slot(4);
    EXPECT_EQ(slot.adapter, 2);
    EXPECT_EQ(slot.target, 1);
    EXPECT_EQ(slot.device_type, 5);
    // The texts come from INQUIRY and keep their space padding to the full field width.
    EXPECT_STREQ(slot.vendor, "VENDOR  ");
    EXPECT_STREQ(slot.product, "PRODUCT NAME    ");
    EXPECT_STREQ(slot.revision, "1.23");
    EXPECT_EQ(access.CheckSlot(6), kDriveErrNoDrive);  // an optical letter without a node

    EXPECT_EQ(access.IsDoorOpen(4), 1);
    // The last request is the door query; the first one is the INQUIRY sent during set-up.
    const sg_io_hdr_t& sent = io_.sg_requests.back();
    EXPECT_EQ(sent.interface_id, 'S');
    EXPECT_EQ(sent.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(sent.dxfer_len, 8u);
    EXPECT_EQ(sent.timeout, 10000u);
    EXPECT_EQ(sent.mx_sb_len, 14);
    EXPECT_EQ(io_.sg_cdbs.back(), (std::vector<BYTE>{0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}));
    // The set-up's INQUIRY: 6-byte block asking 60 bytes.
    EXPECT_EQ(io_.sg_cdbs.front(), (std::vector<BYTE>{0x12, 0, 0, 0, 60, 0}));
    EXPECT_EQ(io_.sg_requests.front().dxfer_len, 60u);
    EXPECT_EQ(io_.open_fds, 1);  // kept in the slot
  }
  EXPECT_EQ(io_.open_fds, 0);  // closed with the transport
}

TEST_F(DriveTransportTest, PassThroughRetriesOnlyWithoutSense) {
  CDriveAccess access(Nt());
  ASSERT_EQ(access.status(), 0);
  // Set-up has already sent an INQUIRY, so the counter restarts to count only the command under
  // test.
  io_.sg_calls = 0;
  // No medium: answered at once.
  io_.sense = std::vector<BYTE>(14, 0);
  io_.sense[2] = 0x02;
  io_.sense[12] = 0x3A;
  BYTE toc[kTocBytes];
  EXPECT_EQ(access.ReadToc(4, toc), kDriveErrNoMedium);
  EXPECT_EQ(io_.sg_calls, 1);
  // A check condition without sense retries: 7 attempts in all.
  io_.sg_calls = 0;
  // Zeroed sense maps to 0, so there is no error to report although the command failed, and the
  // command is sent again until the attempts run out.
  io_.sense = std::vector<BYTE>(14, 0);
  EXPECT_EQ(access.ReadToc(4, toc), kDriveErrRetries);
  EXPECT_EQ(io_.sg_calls, 7);
}

TEST_F(DriveTransportTest, EmulationWhenPassThroughCannotBeSetUp) {
  // SG_IO now fails with ENOTTY, so set-up falls back to emulation without reporting an error.
  io_.scsi_works = false;
  CDriveAccess access(Nt());
  EXPECT_EQ(access.status(), 0);
  EXPECT_TRUE(access.emulation());
  const DriveSlot& slot = access.slot(4);
  EXPECT_EQ(slot.adapter, 0);
  EXPECT_EQ(slot.target, 1);
  EXPECT_STREQ(slot.vendor, "SYSV");
  EXPECT_STREQ(slot.product, "SYSFS DRIVE");

  // MECHANISM STATUS has no emulation: nothing sent, the door reads closed.
  io_.ioctls.clear();
  EXPECT_EQ(access.IsDoorOpen(4), 0);
  EXPECT_TRUE(io_.ioctls.empty());

  // READ TOC comes from the CD-ROM ioctls in LBA form: tracks 1-3, 3 data.
  BYTE toc[kTocBytes];
  EXPECT_EQ(access.ReadToc(4, toc), 0);
  // The length field does not count its own two bytes: 2 for the track range plus four descriptors
  // of 8 give 34.
  EXPECT_EQ(toc[0] * 256 + toc[1], 2 + 8 * 4);  // three tracks and the lead-out
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 3);
  EXPECT_EQ(toc[4 + 8 * 1 + 2], 2);  // track number
  // Block 300 is 0x012C, stored high byte first: 0x01 in byte 6 and 0x2C in byte 7.
  EXPECT_EQ(toc[4 + 8 * 1 + 7], 300 & 0xFF);
  EXPECT_EQ(toc[4 + 8 * 1 + 6], 300 >> 8);
  EXPECT_EQ(toc[4 + 8 * 3 + 2], 0xAA);
  // The lead-out's descriptor lies past track 3 and is not counted.
  EXPECT_EQ(access.CountAudioTracks(4), 2);
}

TEST_F(DriveTransportTest, EmulationCommandsWithoutADrive) {
  io_.scsi_works = false;
  io_.sysfs_record = false;  // no inquiry record: the letter ends without a device
  CDriveAccess access(Nt());
  EXPECT_TRUE(access.emulation());
  EXPECT_EQ(access.status(), 0);
  EXPECT_EQ(access.IsDoorOpen(4), kDriveErrNoDrive);
  EXPECT_EQ(access.CountAudioTracks(4), static_cast<HRESULT>(0x80900000u));
}

TEST_F(DriveTransportTest, NodeThatDoesNotOpenIsSkipped) {
  io_.opens = false;
  CDriveAccess access(Nt());
  EXPECT_EQ(access.status(), 0);
  // A node that does not open just leaves its letter without a device; it does not switch to
  // emulation.
  EXPECT_FALSE(access.emulation());
  EXPECT_EQ(access.IsDoorOpen(4), kDriveErrNoDrive);
  EXPECT_TRUE(io_.sg_requests.empty());
}

TEST_F(DriveTransportTest, TransportByOsIdentity) {
  struct Case {
    DWORD major, minor;
    HRESULT expected;
  };
  // The minor version decides for major 4: 4.0 gets the working transport, while 4.10 and 4.90 end
  // with the missing ASPI layer.
  const Case cases[] = {
      {4, 10, kDriveErrAspiMissing},  // Windows 98
      {4, 90, kDriveErrAspiMissing},  // Windows Me
      {3, 51, kDriveErrUnknownOs},
      {5, 1, 0},
      {4, 0, 0},  // NT 4.0
  };
  for (const Case& c : cases) {
    DriveAccessEnvironment environment = Nt();
    environment.os.major = c.major;
    environment.os.minor = c.minor;
    CDriveAccess access(environment);
    EXPECT_EQ(access.status(), c.expected) << c.major << "." << c.minor;
    // A failed choice of transport is remembered, and later queries answer it before they look at
    // a slot.
    if (c.expected < 0) {
      EXPECT_EQ(access.IsDoorOpen(4), c.expected);
    }
  }
}

}  // namespace
