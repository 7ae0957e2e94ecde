/*
 * Checks the conversion of paths between Windows form and native form, and the translation of
 * errno values to Windows error numbers. The conversions write into a caller's buffer of a given
 * size and return a status. The native-to-Windows test also feeds its result back through the
 * other conversion to show that nothing was lost.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace korva {
namespace {

TEST(PathConversion, WindowsFormToNative) {
  struct Case {
    const char* windows;
    const char* native;
  };
  // A leading letter and colon are dropped and each backslash becomes a slash, so a bare "C:"
  // leaves an empty string.
  const Case cases[] = {
      {"C:\\a\\b\\file.dat", "/a/b/file.dat"},
      {"c:\\a\\", "/a/"},
      {"\\a\\b\\", "/a/b/"},
      {"file.dat", "file.dat"},
      {"C:rel\\x", "rel/x"},  // a drive-relative path stays relative
      {"\\\\server\\share\\f", "//server/share/f"},
      {"a/b\\c", "a/b/c"},  // '/' is a separator already
      {"1:\\x", "1:/x"},    // only a letter makes a drive
      {"C:", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(OsPathToNative(c.windows, out, sizeof out), kOsOk) << c.windows;
    EXPECT_STREQ(out, c.native) << c.windows;
  }
}

TEST(PathConversion, NativeToWindowsForm) {
  struct Case {
    const char* native;
    const char* windows;
  };
  // No row has a drive, because the way back discards it and the round trip could not match.
  const Case cases[] = {
      {"/a/b/file.dat", "\\a\\b\\file.dat"},
      {"/", "\\"},
      {"rel/x/", "rel\\x\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(OsPathFromNative(c.native, out, sizeof out), kOsOk) << c.native;
    EXPECT_STREQ(out, c.windows) << c.native;
    // And back again: the two conversions are inverse on paths without a drive.
    char back[64];
    EXPECT_EQ(OsPathToNative(out, back, sizeof back), kOsOk);
    EXPECT_STREQ(back, c.native);
  }
}

// Six bytes hold five characters and the terminator: "/abcd" just fits, while "/abcde" needs
// seven. On failure the buffer holds an empty string, not a cut-off path.
TEST(PathConversion, ExactFitAndOneByteShort) {
  char out[6];
  EXPECT_EQ(OsPathToNative("C:\\abcd", out, sizeof out), kOsOk);  // the drive takes no room
  EXPECT_STREQ(out, "/abcd");
  EXPECT_EQ(OsPathToNative("\\abcde", out, sizeof out), kOsErrFilenameTooLong);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(OsPathFromNative("/abcde", out, sizeof out), kOsErrFilenameTooLong);
  EXPECT_STREQ(out, "");
}

TEST(ErrorMapping, ErrnoBecomesWindowsError) {
  struct Case {
    int err;
    uint32_t windows;
  };
  // Several errno values may share one result, as EACCES, EPERM and EISDIR all give 5, so the
  // original errno cannot be recovered from it.
  const Case cases[] = {
      {0, 0},          {ENOENT, 2},         {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},     {EPERM, 5},          {EISDIR, 5},   {EBADF, 6},    {ENOMEM, 8},
      {EXDEV, 17},     {EROFS, 19},         {ETXTBSY, 32}, {EAGAIN, 33},  {EEXIST, 80},
      {EINVAL, 87},    {ENOSPC, 112},       {EDQUOT, 112}, {ESPIPE, 132}, {ENOTEMPTY, 145},
      {EBUSY, 170},    {ENAMETOOLONG, 206}, {EFBIG, 223},  {EIO, 1117},   {ELOOP, 1921},
      {EHOSTDOWN, 31},  // no Windows file error matches: the general failure
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsErrorFromErrno(c.err), c.windows) << "errno " << c.err << " " << strerror(c.err);
  }
}

}  // namespace
}  // namespace korva
