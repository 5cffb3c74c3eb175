// The request record every optical drive transport takes, the MMC command
// blocks the drive access layer sends, its error codes and the mapping of
// sense data to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/wintypes.h"

// The execute-SCSI-command request, laid out as the ASPI record (80 bytes)
// with its two pointer fields widened, so 96 bytes here and in memory only:
//   data address      (offset 16, 4 bytes) -> pointer at 16
//   completion event  (offset 24, 4 bytes) -> pointer at 32
// Every field after the data address moves back by the widening.
struct ScsiRequestBlock {
  BYTE command;           // 2 execute SCSI command, 3 abort a request
  BYTE status;            // 0 pending, 1 completed, 4 completed with error
  BYTE adapter;
  BYTE flags;             // kSrbDataIn, kSrbEventNotify
  DWORD reserved1;
  BYTE target;
  BYTE lun;
  WORD reserved2;
  DWORD data_length;
  BYTE* data;             // widened
  BYTE sense_length;      // 14 in every request here
  BYTE cdb_length;
  BYTE adapter_status;
  BYTE target_status;
  DWORD reserved3;        // alignment of the widened event pointer
  void* completion_event; // widened
  BYTE reserved4[20];
  BYTE cdb[16];
  BYTE sense[16];         // sense key in byte 2, additional code 12, qualifier 13
  BYTE reserved5[4];      // alignment of the record
};
static_assert(sizeof(ScsiRequestBlock) == 96, "request record is 96 bytes with its widened pointers");
static_assert(offsetof(ScsiRequestBlock, data) == 16, "data address at 16");
static_assert(offsetof(ScsiRequestBlock, completion_event) == 32, "completion event at 32");
static_assert(offsetof(ScsiRequestBlock, cdb) == 60, "command block after the reserved bytes");
static_assert(offsetof(ScsiRequestBlock, sense) == 76, "sense data after the command block");

constexpr BYTE kSrbExecute = 2;
constexpr BYTE kSrbAbort = 3;
constexpr BYTE kSrbDataIn = 0x08;
constexpr BYTE kSrbEventNotify = 0x40;
constexpr BYTE kSenseLength = 14;
constexpr DWORD kDriveCommandTimeoutMs = 10000;

constexpr BYTE kOpTestUnitReady = 0x00;
constexpr BYTE kOpInquiry = 0x12;
constexpr BYTE kOpStartStopUnit = 0x1B;
constexpr BYTE kOpPreventAllowRemoval = 0x1E;
constexpr BYTE kOpReadToc = 0x43;
constexpr BYTE kOpRead12 = 0xA8;
constexpr BYTE kOpMechanismStatus = 0xBD;
constexpr BYTE kOpReadCd = 0xBE;

constexpr size_t kTocBytes = 804;            // header and 100 track descriptors
constexpr size_t kTocDescriptors = 100;
constexpr size_t kMechanismStatusBytes = 8;

// Error codes of the drive access layer.
constexpr HRESULT kDriveErrAspiMissing = static_cast<HRESULT>(0x80900003u);
constexpr HRESULT kDriveErrAspiSupport = static_cast<HRESULT>(0x80900004u);
constexpr HRESULT kDriveErrRegistryKey = static_cast<HRESULT>(0x80900005u);
constexpr HRESULT kDriveErrUnknownOs = static_cast<HRESULT>(0x80900006u);
constexpr HRESULT kDriveErrNoDrive = static_cast<HRESULT>(0x80900007u);
constexpr HRESULT kDriveErrSenseRange = static_cast<HRESULT>(0x80900008u);
constexpr HRESULT kDriveErrNotReady = static_cast<HRESULT>(0x80900009u);
constexpr HRESULT kDriveErrNoMedium = static_cast<HRESULT>(0x8090000Au);
constexpr HRESULT kDriveErrAspiTimeout = static_cast<HRESULT>(0x80900012u);
constexpr HRESULT kDriveErrAspiEntry = static_cast<HRESULT>(0x80900014u);
constexpr HRESULT kDriveErrNotMapped = static_cast<HRESULT>(0x80900015u);
constexpr HRESULT kDriveErrRetries = static_cast<HRESULT>(0x80900016u);
constexpr HRESULT kDriveErrIoctl = static_cast<HRESULT>(0x80900018u);
constexpr uint32_t kDriveErrSenseBase = 0x80A00000u;

// INQUIRY with the given allocation length (data in).
void BuildInquiry(ScsiRequestBlock* request, BYTE* data, BYTE length);
// MECHANISM STATUS for 8 bytes (data in).
void BuildMechanismStatus(ScsiRequestBlock* request, BYTE* data);
// READ TOC, format 0 in LBA form from the first track, 804 bytes (data in).
void BuildReadToc(ScsiRequestBlock* request, BYTE* data);

// Sense data (key in byte 2, code 12, qualifier 13) to 0 or an error code.
HRESULT MapSenseToError(const BYTE* sense);
