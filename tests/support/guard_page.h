// A page of memory that may not be read or written: handed to the plug-in as a parameter list or
// data word, it proves that nothing is read from it (any access ends the test process).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace korva::testing {

class GuardPage {
 public:
  GuardPage() {
#if defined(_WIN32)
    page_ = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    page_ = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page_ == MAP_FAILED) page_ = nullptr;
#endif
  }
  ~GuardPage() {
#if defined(_WIN32)
    if (page_ != nullptr) VirtualFree(page_, 0, MEM_RELEASE);
#else
    if (page_ != nullptr) munmap(page_, 4096);
#endif
  }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;

  void* get() const {
    return page_;
  }

 private:
  void* page_ = nullptr;
};

}  // namespace korva::testing
