/*
 * Fills request records for data-in drive commands and folds returned sense bytes into one error
 * code; builders call Prepare first because it zeroes the whole record, command block included.
 */
#include "scsi_request_block.h"

#include <cstring>

namespace {

void Prepare(ScsiRequestBlock* request, BYTE* data, DWORD length, BYTE cdb_length) {
  std::memset(request, 0, sizeof(*request));
  request->command = kSrbExecute;
  request->flags = kSrbDataIn;
  request->data_length = length;
  request->data = data;
  request->sense_length = kSenseLength;
  request->cdb_length = cdb_length;
}

}  // namespace

void BuildInquiry(ScsiRequestBlock* request, BYTE* data, BYTE length) {
  Prepare(request, data, length, 6);
  request->cdb[0] = kOpInquiry;
  request->cdb[4] = length;
}

void BuildMechanismStatus(ScsiRequestBlock* request, BYTE* data) {
  Prepare(request, data, kMechanismStatusBytes, 12);
  request->cdb[0] = kOpMechanismStatus;
  request->cdb[8] = 0;
  request->cdb[9] = kMechanismStatusBytes;
}

void BuildReadToc(ScsiRequestBlock* request, BYTE* data) {
  Prepare(request, data, kTocBytes, 10);
  request->cdb[0] = kOpReadToc;
  // The length goes high byte first: 804 is 0x0324, so bytes 7 and 8 get 0x03 and 0x24.
  request->cdb[7] = static_cast<BYTE>(kTocBytes >> 8);
  request->cdb[8] = static_cast<BYTE>(kTocBytes & 0xFF);
}

HRESULT MapSenseToError(const BYTE* sense) {
  // Packs key, code and qualifier into one number: 2, 0x3A and 0 give 0x023A00.
  const uint32_t v = (static_cast<uint32_t>(sense[2]) << 16) | (static_cast<uint32_t>(sense[12]) << 8) | sense[13];
  if (v == 0) return 0;
  if ((v >= 0x020400 && v <= 0x020403) || v == 0x062800) return kDriveErrNotReady;
  if (v == 0x023A00) return kDriveErrNoMedium;
  // This bound keeps the sum below within 0x80A00000 to 0x80AFFFFF, apart from the fixed 0x809
  // codes.
  if (v > 0xFFFFF) return kDriveErrSenseRange;
  return static_cast<HRESULT>(kDriveErrSenseBase + v);
}
