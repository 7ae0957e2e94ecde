/*
 * Turns a selector into a call of its command through a constant table. Position is the only link
 * between the two, so the entries must stay in selector order. A command marked as using the work
 * buffers is answered with kStatusNoWorkBuffers while they are absent; the others run regardless,
 * which is how start-up can run before the buffers exist.
 */
#include "entry/dispatch.h"

#include "entry/commands.h"
#include "entry/state.h"

namespace korva {
namespace {

struct CommandEntry {
  void (*run)(const HostParameters& params);
  // Must be true for a command that relies on the buffers, since the dispatcher tests for them
  // only then.
  bool uses_work_buffers;
};

// Indexed by selector - 1.
constexpr CommandEntry kCommands[kSelectorLastCommand] = {
    {CmdDeleteRecord, false},      // 1
    {CmdConfirmDocument, false},   // 2
    {CmdWriteMasterDetail, true},  // 3
    {CmdNewRecord, true},          // 4
    {CmdUnlockRecord, true},       // 5
    {CmdLockRecord, true},         // 6
    {CmdScanLocate, true},         // 7
    {CmdScanNext, true},           // 8
    {CmdScanClose, true},          // 9
    {CmdScanOpen, true},           // 10
    {CmdListFields, true},         // 11
    {CmdGetVersion, false},        // 12
    {CmdAddressFromBytes, false},  // 13
    {CmdAddressFromText, false},   // 14
    {CmdAddressToText, false},     // 15
    {CmdSetFieldValue, true},      // 16
    {CmdGetFieldValue, true},      // 17
    {CmdWriteRecord, true},        // 18
    {CmdReadRecord, true},         // 19
    {CmdLogout, false},            // 20
    {CmdLogin, false},             // 21
    {CmdListServers, false},       // 22
    {CmdShutdown, false},          // 23
    {CmdStartup, false},           // 24
};

}  // namespace

void DispatchCommand(int32_t selector, const HostParameters& params) {
  // Keeps the table index in range; an unknown selector leaves the result location untouched.
  if (selector < kSelectorFirstCommand || selector > kSelectorLastCommand) return;
  const CommandEntry& entry = kCommands[selector - kSelectorFirstCommand];
  if (entry.uses_work_buffers && !WorkBuffersPresent()) {
    WriteResult(params, kStatusNoWorkBuffers);
    return;
  }
  entry.run(params);
}

}  // namespace korva
