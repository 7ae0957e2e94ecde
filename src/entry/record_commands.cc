// The record commands: each turns its parameters into the arguments of one record operation and
// the operation's results back into parameters (the common shape of a command, entry/marshal.h).
//
// The record operations are not part of this build yet. Until they are, every record command
// answers kStatusCommandNotAvailable and touches nothing else: no parameter is read, no record
// text or array is written.
#include "entry/commands.h"
#include "entry/host.h"

namespace korva {
namespace {

void NotAvailable(const HostParameters& params) {
  WriteResult(params, kStatusCommandNotAvailable);
}

}  // namespace

void CmdDeleteRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdConfirmDocument(const HostParameters& params) {
  NotAvailable(params);
}
void CmdWriteMasterDetail(const HostParameters& params) {
  NotAvailable(params);
}
void CmdNewRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdUnlockRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdLockRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanLocate(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanNext(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanClose(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanOpen(const HostParameters& params) {
  NotAvailable(params);
}
void CmdListFields(const HostParameters& params) {
  NotAvailable(params);
}
void CmdSetFieldValue(const HostParameters& params) {
  NotAvailable(params);
}
void CmdGetFieldValue(const HostParameters& params) {
  NotAvailable(params);
}
void CmdWriteRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdReadRecord(const HostParameters& params) {
  NotAvailable(params);
}

}  // namespace korva
