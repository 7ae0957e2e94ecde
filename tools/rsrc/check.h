// The check of a resource file's image: that its records follow one another to the end of the
// file, that the map and the records agree, and that every map entry names a record a walk reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korva::rsrc {

// Which byte order the image is in, from its first four bytes: false native, true the other one.
// Returns false (and leaves `*other`) when neither order reads 'mapl' there or the image is
// shorter than four bytes.
bool DetectOrder(const std::string& image, bool* other);

enum class CheckResult { kClean = 0, kProblems = 1, kUnusable = 2 };

struct CheckReport {
  bool other_order = false;
  int32_t records = 0;      // records a walk from offset 0 reaches
  int32_t map_entries = 0;  // entries of the map (0 without one)
  bool has_map = false;
  std::vector<std::string> problems;  // one line each, in file order where there is one
};

// Checks the whole image of a file; every walk stays within the image. kUnusable (with the reason
// as the only problem) when it is no resource file at all, or when it ends inside or before the
// map its 'mapl' names ("the file ends too soon: ..."); kProblems when anything disagrees; kClean
// otherwise.
CheckResult CheckImage(const std::string& image, CheckReport* report);

}  // namespace korva::rsrc
