// The stand-in's data file: made when missing, kept otherwise, and open in one process at a time.
#include "data_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

#include "korva/status.h"
#include "storage/errors.h"
#include "support/temp_folder.h"

namespace ozr {
namespace {

TEST(DataFile, IsMadeWhenMissingKeptOtherwiseAndOpenInOneProcessAtATime) {
  korva::testing::TempFolder folder(korva::testing::MemoryTempBase());
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Native("data.kst");
  DataFile data;
  bool created = false;
  ASSERT_EQ(DataFileOpen(&data, path, false, &created), korva::kStatusOk);
  EXPECT_TRUE(created);
#ifdef _WIN32
  // Another open is refused while this one has the file open: Windows holds the sharing of an
  // open against every other open, this process's as much as another's.
  {
    DataFile other;
    bool made = false;
    EXPECT_EQ(DataFileOpen(&other, path, false, &made), korva::kStatusSharingViolation)
        << "the second open got in";
  }
#else
  // Another process is refused while this one has the file open.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DataFile other;
    bool made = false;
    _exit(DataFileOpen(&other, path, false, &made) == korva::kStatusSharingViolation ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process got in";
#endif
  ASSERT_EQ(DataFileClose(&data), korva::kStatusOk);
  ASSERT_EQ(DataFileOpen(&data, path, false, &created), korva::kStatusOk);
  EXPECT_FALSE(created);
  ASSERT_EQ(DataFileClose(&data), korva::kStatusOk);
  // A file of another kind is left as it is.
  folder.WriteFile("other.kst", std::string(3000, 'x'));
  EXPECT_EQ(DataFileOpen(&data, folder.Native("other.kst"), false, &created),
            korva::kStoreNotStorageFile);
  EXPECT_EQ(folder.ReadFile("other.kst"), std::string(3000, 'x'));
  // A temporary file goes with its journal at the close.
  ASSERT_EQ(DataFileOpen(&data, folder.Native("temp.kst"), true, &created), korva::kStatusOk);
  EXPECT_TRUE(folder.Exists("temp.kst"));
  ASSERT_EQ(DataFileClose(&data), korva::kStatusOk);
  EXPECT_FALSE(folder.Exists("temp.kst"));
  EXPECT_FALSE(
      folder.Exists("\xFE"
                    "temp.kst"));
}

}  // namespace
}  // namespace ozr
