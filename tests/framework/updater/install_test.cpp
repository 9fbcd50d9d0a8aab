/*
 * Drives StagedFile through its life: created beside an executable, filled by appends, then either
 * installed over it or dropped. The tests look at the results on disk, namely the contents, the
 * mode bits and the names left in the folder, since a stray file matters as much as a wrong one.
 */
#include "framework/updater/install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvex::updater {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Keeps the permission, set-id and sticky bits and drops the file type. The struct starts zeroed,
// so a failed stat gives 0 rather than garbage.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Mode 06640 becomes 0750: owner 6 and group 4 can read and gain execute, giving 7 and 5, others
// stay at 0, and the leading 6 goes.
TEST(StagedFile, ReplacesTheExecutableWithExecuteBitsWhereReadingIsAllowed) {
  TempDir dir;
  fs::path exe = dir / "tolvex";
  write_file(exe, "old");
  ::chmod(exe.c_str(), 06640);
  {
    // The inner scope destroys the staged file before the checks, so they also show that its
    // destructor leaves an installed program alone.
    auto staged = StagedFile::create_beside(exe);
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(staged->path().parent_path(), dir.path());
    ASSERT_TRUE(staged->append("new ").ok());
    ASSERT_TRUE(staged->append("release").ok());
    Status s = staged->install();
    ASSERT_TRUE(s.ok()) << s.error();
  }
  EXPECT_EQ(read_file(exe), "new release");
  EXPECT_EQ(mode_of(exe), 0750u);  // set-id bits dropped, no execute for others who cannot read
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tolvex"});
}

TEST(StagedFile, LeavesNothingBehindWhenNotInstalled) {
  TempDir dir;
  fs::path exe = dir / "tolvex";
  write_file(exe, "old");
  {
    auto staged = StagedFile::create_beside(exe);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->append("half a download").ok());
    // Proves that a second file really existed, without which the final check would pass
    // trivially.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
  }
  EXPECT_EQ(read_file(exe), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tolvex"});
}

TEST(StagedFile, ReplacesTheFileALinkPointsTo) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "opt");
  write_file(dir / "opt/tolvex", "old");
  fs::create_symlink("../opt/tolvex", dir / "bin/tolvex");
  // The link's relative target is resolved from `bin`, not from the working directory. The link
  // must survive and the file in `opt` must change.
  auto staged = StagedFile::create_beside(dir / "bin/tolvex");
  ASSERT_TRUE(staged.ok());
  ASSERT_TRUE(staged->append("new").ok());
  ASSERT_TRUE(staged->install().ok());
  EXPECT_TRUE(fs::is_symlink(dir / "bin/tolvex"));
  EXPECT_EQ(read_file(dir / "opt/tolvex"), "new");
  EXPECT_EQ(names_in(dir / "opt"), std::vector<std::string>{"tolvex"});
}

TEST(StagedFile, RefusesAnExecutableThatIsNotAFile) {
  TempDir dir;
  // Both refusals come at creation, before any download bytes could be written.
  auto missing = StagedFile::create_beside(dir / "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Cannot install the update: " + (dir / "gone").string() +
                                 ": No such file or directory (os error 2)");
  fs::create_directories(dir / "folder");
  auto folder = StagedFile::create_beside(dir / "folder");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Cannot install the update: " + (dir / "folder").string() + " is not a file");
}

}  // namespace
}  // namespace tolvex::updater
