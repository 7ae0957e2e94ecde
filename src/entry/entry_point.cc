// The plug-in's one export. Loading the library builds nothing; the host first calls the entry
// point with an initialisation selector (-1 or -200) that hands over its callback, then once per
// command.
#include <cstdint>

#include "entry/dispatch.h"
#include "entry/host.h"
#include "entry/state.h"
#include "korva/host_abi.h"

#if defined(_WIN32)
#include <windows.h>
#define KORVA_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace korva {
namespace {

// The initialisation block is an array of words: 32-bit on 32-bit builds, pointer-sized on 64-bit
// builds, the same indices on both.
using InitWord = uintptr_t;

void Initialise(void* block) {
  if (block == nullptr) return;
  InitWord* words = static_cast<InitWord*>(block);
  HostCallback = reinterpret_cast<KorvaHostCallback>(words[KORVA_INIT_CALLBACK_INDEX]);
  words[KORVA_INIT_ANSWER_INDEX] = KORVA_INIT_ANSWER;
}

}  // namespace
}  // namespace korva

KORVA_EXPORT void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                            int32_t* result) {
  using namespace korva;
  // The parameter list, the result location and the host's data, in the record's order.
  HostParameters params{static_cast<void**>(block), result, data};
  try {
    if (selector == KORVA_SELECTOR_INIT || selector == KORVA_SELECTOR_INIT_ALT) Initialise(block);
    DispatchCommand(selector, params);
  } catch (...) {
    // Nothing of the plug-in throws; no exception may reach the host in any case.
  }
}

#if defined(_WIN32)
// At load the library only asks not to be told of thread creation and termination.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
