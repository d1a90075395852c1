// Paths, bounded reads and atomic rewrites.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/filesForTest.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "tests/support/AccessList.h"
#include "tests/support/DeathTestFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserOfGroups.h"

using namespace plat;

namespace {

class ProgramFolderOverride {
 public:
  explicit ProgramFolderOverride(const std::string& f) { SetProgramFolder(f); }
  ~ProgramFolderOverride() { SetProgramFolder(""); }
};

TEST(Files, ProgramFolderIsTheExecutablesFolder) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_TRUE(FileExists(folder + "platform_tests"));
  {
    ProgramFolderOverride o("/some/where");
    EXPECT_EQ(ProgramFolder(), "/some/where/");
  }
  EXPECT_EQ(ProgramFolder(), folder);
}

TEST(Files, MapPathResolvesCaseAndSeparators) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bmp/Sub");
  TempDir::Write(dir / "bmp/Sub/x.BMP", "x");
  TempDir::Write(dir / "Setting.ini", "");
  ProgramFolderOverride o(dir.path());
  const std::string root = dir.path() + "/";
  struct Case {
    const char* in;
    std::string want;
  } cases[] = {
      {"BMP\\SUB\\X.bmp", root + "bmp/Sub/x.BMP"},
      {"bmp/Sub/x.BMP", root + "bmp/Sub/x.BMP"},
      {"setting.INI", root + "Setting.ini"},
      // Missing components keep their spelling, after the existing ones were resolved.
      {"BMP\\New\\File.bmp", root + "bmp/New/File.bmp"},
      {"Bmp\\sub\\", root + "bmp/Sub/"},
      {"", root},
  };
  for (const auto& c : cases) EXPECT_EQ(MapPath(c.in), c.want) << c.in;
  // Absolute paths are not moved under the program folder.
  EXPECT_EQ(MapPath(root + "BMP/sub/X.bmp"), root + "bmp/Sub/x.BMP");
  EXPECT_TRUE(FileExists(MapPath("BMP\\SUB\\X.BMP")));
}

TEST(Files, MapPathPrefersTheExactSpelling) {
  TempDir dir;
  TempDir::Write(dir / "a.txt", "1");
  TempDir::Write(dir / "A.txt", "2");
  ProgramFolderOverride o(dir.path());
  EXPECT_EQ(MapPath("A.txt"), dir / "A.txt");
  EXPECT_EQ(MapPath("a.txt"), dir / "a.txt");
  EXPECT_EQ(MapPath("a.TXT"), dir / "A.txt");  // the alphabetically first variant
}

TEST(Files, ExistsAndCreateDirectories) {
  TempDir dir;
  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_TRUE(CreateDirectories(dir / "a/b/c"));
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  EXPECT_TRUE(CreateDirectories(dir / "a/b/c"));  // already there
  TempDir::Write(dir / "f", "x");
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(DirectoryExists(dir / "f"));
  EXPECT_FALSE(CreateDirectories(dir / "f/g"));  // a file is in the way
  EXPECT_FALSE(CreateDirectories(""));
}

TEST(Files, ReadWholeFileIsBounded) {
  TempDir dir;
  TempDir::Write(dir / "ten", "0123456789");
  std::vector<std::uint8_t> data;
  struct Case {
    std::size_t max;
    bool ok;
  } cases[] = {{10, true}, {11, true}, {9, false}, {0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadWholeFile(dir / "ten", data, c.max), c.ok) << c.max;
    EXPECT_EQ(data.size(), c.ok ? 10u : 0u) << c.max;
  }
  EXPECT_FALSE(ReadWholeFile(dir / "missing", data));
  EXPECT_FALSE(ReadWholeFile(dir.path(), data));
  TempDir::Write(dir / "empty", "");
  EXPECT_TRUE(ReadWholeFile(dir / "empty", data));
  EXPECT_TRUE(data.empty());
}

TEST(Files, WriteFileAtomicReplacesWholeAndKeepsOldOnFailure) {
  TempDir dir;
  const std::string f = dir / "data.bin";
  // Nothing but the file itself stays beside it.
  auto others = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename() != "data.bin") names.push_back(e.path().filename().string());
    }
    return names;
  };
  ASSERT_TRUE(WriteFileAtomic(f, "first", 5));
  EXPECT_EQ(TempDir::Read(f), "first");
  ::chmod(f.c_str(), 0600);
  ASSERT_TRUE(WriteFileAtomic(f, "second!", 7));
  EXPECT_EQ(TempDir::Read(f), "second!");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its permissions";
  EXPECT_EQ(others(), std::vector<std::string>{});

  // The disk is full: the old file stays whole and the temporary goes.
  {
    const FileSizeLimit full(4);
    EXPECT_FALSE(WriteFileAtomic(f, "third", 5));
  }
  EXPECT_EQ(TempDir::Read(f), "second!");
  EXPECT_EQ(others(), std::vector<std::string>{});
  // A folder where the file goes is not replaced.
  std::filesystem::create_directories(dir / "folder");
  EXPECT_FALSE(WriteFileAtomic(dir / "folder", "x", 1));
  // Missing folder: nothing is created.
  EXPECT_FALSE(WriteFileAtomic(dir / "no/such/file", "x", 1));
  ASSERT_TRUE(WriteFileAtomic(dir / "empty", nullptr, 0));
  EXPECT_TRUE(FileExists(dir / "empty"));
}

// Makes the file being rewritten read-only (its temporary's name cut at ".tmp-").
void MakeTheFileReadOnly(const std::string& temporary) {
  ::chmod(temporary.substr(0, temporary.rfind(".tmp-")).c_str(), 0444);
}

// A file the process may not write is not replaced, whatever its folder allows: the rewrite
// writes nothing and says why, the file keeps its bytes and mode and nothing stays beside it.
// Also when the file is made read-only while its replacement is being written.
TEST(Files, WriteFileAtomicReplacesNoFileThisProcessMayNotWrite) {
  struct Case {
    const char* name;
    mode_t mode;                       // the file's mode before the write
    void (*seam)(const std::string&);  // what happens while it is written
    const char* told;                  // what the child's write answers
  };
  const Case cases[] = {
      {"read-only", 0444, nullptr, "refused: the file may not be written (Permission denied)"},
      {"made read-only during the write", 0666, MakeTheFileReadOnly,
       "refused: the file may not be written (Permission denied)"},
      {"writable by all", 0666, nullptr, "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder dir;
    const std::string file = dir.Folder() + "Setting.ini";
    TempDir::Write(file, "; kept\r\nA=1\r\n");
    ::chmod(file.c_str(), c.mode);
    // The user who makes it read-only owns it.
    if (c.seam && ::geteuid() == 0) {
      ASSERT_EQ(::chown(file.c_str(), ordinary_user::kNobody, ordinary_user::kNobody), 0);
    }
    SetAtomicWriteSeam(c.seam);
    const std::string told = ordinary_user::Run([&] {
      return WriteFileAtomic(file, "A=2\r\n", 5) ? std::string("written")
                                                 : "refused: " + LastWriteFailure();
    });
    SetAtomicWriteSeam(nullptr);
    if (ordinary_user::NotTaken(told)) GTEST_SKIP() << told;
    EXPECT_EQ(told, c.told);
    const bool written = std::string(c.told) == "written";
    EXPECT_EQ(TempDir::Read(file), written ? "A=2\r\n" : "; kept\r\nA=1\r\n");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    if (!c.seam) {
      EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Folder()))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Setting.ini"});
  }
}

// A file several users write stays whose it was, whoever rewrites it: root, and an owner keeping
// a group it is in, give the new file the old one's owner and group before the rename; a user who
// may not (another user's file, a member of its group who is not its owner, another user's file
// in a sticky folder, where the rename would be refused) rewrites it in place, the same file.
// Longer and shorter contents come out whole, and no temporary stays.
TEST(Files, ARewriteKeepingTheOwnerLeavesTheFileWhoseItWas) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::kSharedGroup;
  struct Case {
    const char* name;
    mode_t folderMode;
    gid_t folderGroup;
    gid_t fileGroup;  // the file is user nobody's
    mode_t fileMode;
    user_of_groups::User writer;
    bool inPlace;
  };
  const Case cases[] = {
      {"root, another user's file", 0777, 0, kNoGroup, 0644, {0, 0, {}}, false},
      {"the owner keeping a group it is in",
       0770,
       kSharedGroup,
       kSharedGroup,
       0660,
       {kNobody, kNoGroup, {kSharedGroup}},
       false},
      {"a member of the file's group",
       0770,
       kSharedGroup,
       kSharedGroup,
       0660,
       {kSecondUser, kSecondUser, {kSharedGroup}},
       true},
      {"another user, the file open to all",
       0777,
       0,
       kNoGroup,
       0666,
       {kSecondUser, kSecondUser, {}},
       true},
      {"another user, a sticky folder",
       01777,
       0,
       kNoGroup,
       0666,
       {kSecondUser, kSecondUser, {}},
       true},
      {"another user, a folder only root may write",
       0755,
       0,
       kNoGroup,
       0666,
       {kSecondUser, kSecondUser, {}},
       true},
      {"the owner, a folder only root may write",
       0755,
       0,
       kNoGroup,
       0644,
       {kNobody, kNoGroup, {}},
       true},
  };
  const std::string before = "the list as it was, forty bytes long....";
  for (const Case& c : cases) {
    for (const std::string& text : {before + " and then some more", std::string("short")}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(text.size()) + " bytes");
      const ordinary_user::OpenFolder dir;
      const std::string folder = dir.Folder().substr(0, dir.Folder().size() - 1);
      ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
      const std::string file = dir.Folder() + "AlarmData.dat";
      TempDir::Write(file, before);
      ASSERT_EQ(::chown(file.c_str(), kNobody, c.fileGroup), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
      const std::string was = user_of_groups::OwnerGroupMode(file);
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      const ino_t inode = st.st_ino;
      JoinEndedThreads();
      const std::string told = user_of_groups::RunAs(c.writer, [&] {
        return WriteFileKeepingOwner(file, text.data(), text.size())
                   ? std::string("written")
                   : "refused: " + LastWriteFailure();
      });
      if (user_of_groups::NotTaken(told)) GTEST_SKIP() << told;
      EXPECT_EQ(told, "written");
      EXPECT_EQ(TempDir::Read(file), text);
      EXPECT_EQ(user_of_groups::OwnerGroupMode(file), was);
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_ino == inode, c.inPlace);
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(dir.Folder()))
        names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"AlarmData.dat"});
    }
  }
}

// A rewrite by root or by the file's owner, who may replace it with a new file, keeps what else
// decides who may write it and every name it has: the access list that lets another user in
// (whose own rewrite is then taken too), and a second name (a hard link) that stays the same file.
TEST(Files, ARewriteKeepsTheAccessListAndEveryNameOfTheFile) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  struct Case {
    const char* name;
    user_of_groups::User writer;
    bool accessList;  // or a second name
  };
  const Case cases[] = {
      {"root, an access list", {0, 0, {}}, true},
      {"the owner, an access list", {kNobody, kNoGroup, {}}, true},
      {"root, a second name", {0, 0, {}}, false},
      {"the owner, a second name", {kNobody, kNoGroup, {}}, false},
  };
  const std::vector<char> acl = access_list::LettingIn(0664, {kSecondUser});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder dir;
    const std::string file = dir.Folder() + "AlarmData.dat";
    const std::string other = dir.Folder() + "Other.dat";
    TempDir::Write(file, "the list as it was");
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    if (c.accessList) {
      if (const std::string why = access_list::Give(file, acl); !why.empty()) GTEST_SKIP() << why;
    } else {
      ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    }
    const std::string was = user_of_groups::OwnerGroupMode(file);
    JoinEndedThreads();
    auto write = [&file](const std::string& text) {
      return [&file, text] {
        return WriteFileKeepingOwner(file, text.data(), text.size())
                   ? std::string("written")
                   : "refused: " + LastWriteFailure();
      };
    };
    const std::string told = user_of_groups::RunAs(c.writer, write("the new list"));
    if (user_of_groups::NotTaken(told)) GTEST_SKIP() << told;
    EXPECT_EQ(told, "written");
    EXPECT_EQ(TempDir::Read(file), "the new list");
    EXPECT_EQ(user_of_groups::OwnerGroupMode(file), was);
    if (c.accessList) {
      EXPECT_EQ(access_list::Of(file), acl);
      EXPECT_EQ(user_of_groups::RunAs({kSecondUser, kSecondUser, {}}, write("its own list")),
                "written");
      EXPECT_EQ(TempDir::Read(file), "its own list");
      EXPECT_EQ(access_list::Of(file), acl);
    } else {
      struct stat a {
      }, b{};
      ASSERT_EQ(::stat(file.c_str(), &a), 0);
      ASSERT_EQ(::stat(other.c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino);
      EXPECT_EQ(TempDir::Read(other), "the new list");
    }
  }
}

// A rewrite in place that the disk cannot hold (a size limit below the new length) fails with
// the reason and leaves the file as it was, byte for byte.
TEST(Files, ARewriteInPlaceTheDiskCannotHoldLeavesTheFileAsItWas) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const ordinary_user::OpenFolder dir;
  const std::string file = dir.Folder() + "AlarmData.dat";
  const std::string before(1000, 'o');
  TempDir::Write(file, before);
  ASSERT_EQ(::chown(file.c_str(), user_of_groups::kNobody, user_of_groups::kNoGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  JoinEndedThreads();
  const user_of_groups::User second{user_of_groups::kSecondUser, user_of_groups::kSecondUser, {}};
  const std::string told = user_of_groups::RunAs(second, [&] {
    const std::string text(1500, 'n');
    const FileSizeLimit full(1200);
    return WriteFileKeepingOwner(file, text.data(), text.size()) ? std::string("written")
                                                                 : "refused: " + LastWriteFailure();
  });
  if (user_of_groups::NotTaken(told)) GTEST_SKIP() << told;
  EXPECT_EQ(told, "refused: the write failed (File too large)");
  EXPECT_EQ(TempDir::Read(file), before);
  EXPECT_EQ(user_of_groups::OwnerGroupMode(file), std::to_string(user_of_groups::kNobody) + ":" +
                                                      std::to_string(user_of_groups::kNoGroup) +
                                                      " 0666");
}

// The id of a process that has ended (a child that exited at once); -1 when none could be made.
pid_t EndedProcess() {
  // A child inherits the record of every thread of this process (see the profile's fork test).
  JoinEndedThreads();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  int status = 0;
  return ended > 0 && ::waitpid(ended, &status, 0) == ended ? ended : -1;
}

// The umask of this process while it lives (a test's umask, given back at its end).
struct TheUmask {
  explicit TheUmask(mode_t mask) : was(::umask(mask)) {}
  ~TheUmask() { ::umask(was); }
  mode_t was;
};

// The ways a file the program makes comes to be: a rewrite through a new file of a missing file
// (kept whose it is or not) and a stream made for writing.
struct Maker {
  const char* name;
  bool (*make)(const std::string& file);
};
const Maker kMakers[] = {
    {"a rewrite through a new file",
     [](const std::string& file) { return WriteFileAtomic(file, "made", 4); }},
    {"a rewrite keeping the owner",
     [](const std::string& file) { return WriteFileKeepingOwner(file, "made", 4); }},
    {"a file made where none stands",
     [](const std::string& file) { return WriteFileIfMissing(file, "made", 4); }},
    {"a stream made",
     [](const std::string& file) {
       std::FILE* f = OpenRegularStream(file, "wb");
       return f && std::fputs("made", f) >= 0 && std::fclose(f) == 0;
     }},
};

// A file the program makes is made as open() makes one: mode 0666 less the umask (a member of a
// group sharing a folder, umask 002, makes a file the group may write).
TEST(Files, ANewFileTakesTheModeLessTheUmask) {
  const TheUmask mask(002);
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    ASSERT_TRUE(m.make(dir / "made")) << LastWriteFailure();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(TempDir::Read(dir / "made"), "made");
  }
}

// A file made only where none stands never replaces one: a file standing, or one that takes the
// name while the new one is written (the moment its BeforeCommit looks), stays as it is, the write
// fails telling so, and its temporary goes. The temporary BeforeCommit is shown is the file that
// takes the name. A rewrite's BeforeCommit that holds it back (through a new file, and in place
// where the file has a second name) leaves the file as it was and no temporary.
TEST(Files, AFileMadeWhereNoneStandsReplacesNoneAndACommitHeldBackWritesNothing) {
  TempDir dir;
  const std::string file = dir / "list";
  TempDir::Write(file, "old");
  EXPECT_FALSE(WriteFileIfMissing(file, "new", 3));
  EXPECT_TRUE(LastWriteExisted());
  EXPECT_EQ(TempDir::Read(file), "old");
  std::remove(file.c_str());
  std::string seen;
  const BeforeCommit another = [&](const std::string& temporary) {
    seen = TempDir::Read(temporary);
    TempDir::Write(file, "another's");
    return std::string();
  };
  EXPECT_FALSE(WriteFileIfMissing(file, "new", 3, {}, another));
  EXPECT_TRUE(LastWriteExisted());
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(TempDir::Read(file), "another's");
  std::remove(file.c_str());
  EXPECT_TRUE(WriteFileIfMissing(file, "new", 3));
  EXPECT_EQ(TempDir::Read(file), "new");
  const BeforeCommit holdBack = [](const std::string&) { return std::string("held back"); };
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "in place" : "through a new file");
    if (secondName) {
      ASSERT_EQ(::link(file.c_str(), (dir / "other").c_str()), 0);
    }
    EXPECT_FALSE(WriteFileKeepingOwner(file, "newer", 5, holdBack));
    EXPECT_TRUE(LastWriteHeldBack());
    EXPECT_EQ(LastWriteFailure(), "held back");
    EXPECT_EQ(TempDir::Read(file), "new");
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"list", "other"}));
}

// In a folder with a default access list a new file takes that list as open() gives it: the
// mask lets the users it names write where the list lets them (read and write here).
TEST(Files, ANewFileTakesTheFoldersDefaultAccessList) {
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    if (const std::string why = access_list::GiveDefault(
            dir.path(), access_list::LettingIn(0755, {user_of_groups::kSecondUser}));
        !why.empty())
      GTEST_SKIP() << why;
    ASSERT_TRUE(m.make(dir / "made")) << LastWriteFailure();
    const std::vector<char> acl = access_list::Of(dir / "made");
    ASSERT_FALSE(acl.empty());
    EXPECT_EQ(access_list::MaskOf(acl), 6);
  }
}

// A rewrite through a new file in a folder with a default access list ends with exactly the list
// the old file had: none where it had none (the default one the new file was made with goes),
// the old one where it had one, with the old mode; a file made like one set aside, that one's.
TEST(Files, ARewriteEndsWithExactlyTheOldFilesAccessList) {
  const std::vector<char> own = access_list::LettingIn(0640, {user_of_groups::kNobody});
  struct Case {
    const char* name;
    bool (*write)(const std::string& file, const std::string& like);
    bool accessList;  // the old file's
  };
  const Case cases[] = {
      {"a rewrite through a new file, no list",
       [](const std::string& file, const std::string&) { return WriteFileAtomic(file, "new", 3); },
       false},
      {"a rewrite through a new file, a list",
       [](const std::string& file, const std::string&) { return WriteFileAtomic(file, "new", 3); },
       true},
      {"a rewrite keeping the owner, no list",
       [](const std::string& file, const std::string&) {
         return WriteFileKeepingOwner(file, "new", 3);
       },
       false},
      {"a rewrite keeping the owner, a list",
       [](const std::string& file, const std::string&) {
         return WriteFileKeepingOwner(file, "new", 3);
       },
       true},
      {"a file made like one set aside, no list",
       [](const std::string& file, const std::string& like) {
         ::rename(file.c_str(), like.c_str());
         return WriteNewFileLike(file, "new", 3, like);
       },
       false},
      {"a file made like one set aside, a list",
       [](const std::string& file, const std::string& like) {
         ::rename(file.c_str(), like.c_str());
         return WriteNewFileLike(file, "new", 3, like);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (const std::string why = access_list::GiveDefault(
            dir.path(), access_list::LettingIn(0755, {user_of_groups::kSecondUser}));
        !why.empty())
      GTEST_SKIP() << why;
    const std::string file = dir / "AlarmData.dat";
    TempDir::Write(file, "old");
    // TempDir::Write made it with the folder's default list: the old file has none of its own.
    ASSERT_TRUE(::removexattr(file.c_str(), access_list::kName) == 0 || errno == ENODATA);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    if (c.accessList) {
      ASSERT_EQ(access_list::Give(file, own), "");
    }
    const std::vector<char> was = access_list::Of(file);
    ASSERT_EQ(was.empty(), !c.accessList);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(c.write(file, dir / "AlarmData.dat.bad")) << LastWriteFailure();
    EXPECT_EQ(TempDir::Read(file), "new");
    EXPECT_EQ(access_list::Of(file), was);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  }
}

// A list one user makes, another user who shares it writes: a user the folder's default access
// list names, and a member of a setgid folder's group where both have umask 002.
TEST(Files, AListOneUserMakesTheOtherWhoSharesItWrites) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::kSharedGroup;
  struct Case {
    const char* name;
    mode_t folderMode;
    gid_t folderGroup;
    bool defaultList;  // naming the second user, read and write
    mode_t umask;
    user_of_groups::User maker;
    user_of_groups::User other;
  };
  const Case cases[] = {
      {"a default access list naming the other",
       0777,
       0,
       true,
       022,
       {kNobody, kNoGroup, {}},
       {kSecondUser, kSecondUser, {}}},
      {"a setgid folder of both users' group, umask 002",
       02770,
       kSharedGroup,
       false,
       002,
       {kNobody, kNoGroup, {kSharedGroup}},
       {kSecondUser, kSecondUser, {kSharedGroup}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder dir;
    const std::string folder = dir.Folder().substr(0, dir.Folder().size() - 1);
    ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    if (c.defaultList) {
      if (const std::string why =
              access_list::GiveDefault(folder, access_list::LettingIn(0755, {kSecondUser}));
          !why.empty())
        GTEST_SKIP() << why;
    }
    const std::string file = dir.Folder() + "AlarmData.dat";
    auto write = [&file, &c](const std::string& text) {
      return [&file, &c, text] {
        ::umask(c.umask);
        return WriteFileKeepingOwner(file, text.data(), text.size())
                   ? std::string("written")
                   : "refused: " + LastWriteFailure();
      };
    };
    JoinEndedThreads();
    const std::string made = user_of_groups::RunAs(c.maker, write("the maker's list"));
    if (user_of_groups::NotTaken(made)) GTEST_SKIP() << made;
    ASSERT_EQ(made, "written");
    EXPECT_EQ(user_of_groups::RunAs(c.other, write("the other's list")), "written");
    EXPECT_EQ(TempDir::Read(file), "the other's list");
  }
}

// A file that is a symbolic link is written where the link points, by a temporary beside the
// target; the link stays a link, and whatever else stands in either folder stays as it was. A
// write that fails there names where the link points and why, never the link's own folder, which
// may well be writable.
TEST(Files, WriteFileAtomicWritesWhereALinkPoints) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // made in order: name, target
    const char* target;                                      // the file written; null: none
    const char* told = nullptr;  // why not ('@' the test's folder); written when null
    bool ordinaryUser = false;   // written as an ordinary user: one whom permissions refuse
  };
  const Case cases[] = {
      {"relative", {{"Setting.ini", "real/Setting.ini"}}, "real/Setting.ini"},
      {"absolute, in another folder",
       {{"Setting.ini", "@/elsewhere/kept.ini"}},
       "elsewhere/kept.ini"},
      {"a chain",
       {{"Setting.ini", "middle.ini"}, {"middle.ini", "real/../real/Setting.ini"}},
       "real/Setting.ini"},
      {"to a file not made yet", {{"Setting.ini", "real/new.ini"}}, "real/new.ini"},
      {"a loop",
       {{"Setting.ini", "Setting.ini"}},
       nullptr,
       "it is a link to @/Setting.ini, where no file can be reached (Too many levels of symbolic "
       "links)"},
      {"into a missing folder",
       {{"Setting.ini", "missing/Setting.ini"}},
       nullptr,
       "it is a link to @/missing/Setting.ini, where its temporary file could not be made (No such "
       "file or directory)"},
      {"a chain into a missing folder",
       {{"Setting.ini", "middle.ini"}, {"middle.ini", "@/missing/Setting.ini"}},
       nullptr,
       "it is a link to @/missing/Setting.ini, where its temporary file could not be made (No such "
       "file or directory)"},
      {"to a folder",
       {{"Setting.ini", "real"}},
       nullptr,
       "it is a link to @/real, which is not a regular file"},
      {"into a folder the user may not write",
       {{"Setting.ini", "locked/Setting.ini"}},
       nullptr,
       "it is a link to @/locked/Setting.ini, where its temporary file could not be made "
       "(Permission denied)",
       true},
      {"to a read-only file",
       {{"Setting.ini", "@/open/read-only.ini"}},
       nullptr,
       "it is a link to @/open/read-only.ini, where the file may not be written (Permission "
       "denied)",
       true},
  };
  std::vector<std::string> notTaken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Open to the ordinary user, whose write may be refused only where the case says.
    const ordinary_user::OpenFolder open;
    const std::string root = open.Folder().substr(0, open.Folder().size() - 1);
    auto in = [&root](const std::string& name) { return root + "/" + name; };
    auto named = [&root](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
      return text;
    };
    for (const char* folder : {"real", "elsewhere", "locked", "open"})
      std::filesystem::create_directories(in(folder));
    ::chmod(in("open").c_str(), 0777);
    ::chmod(in("locked").c_str(), 0555);
    TempDir::Write(in("real/Setting.ini"), "old");
    TempDir::Write(in("elsewhere/kept.ini"), "old");
    TempDir::Write(in("open/read-only.ini"), "old");
    ::chmod(in("real/Setting.ini").c_str(), 0640);
    ::chmod(in("open/read-only.ini").c_str(), 0444);
    for (const auto& [name, to] : c.links)
      ASSERT_EQ(::symlink(named(to).c_str(), in(name).c_str()), 0);
    auto tree = [&] {
      std::set<std::string> names;
      for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        names.insert(e.path().lexically_relative(root).generic_string());
      return names;
    };
    // Nothing is left beside the link or the target: only a target not made yet is added.
    std::set<std::string> expected = tree();
    if (c.target) expected.insert(c.target);
    auto write = [&] {
      return WriteFileAtomic(in("Setting.ini"), "new", 3) ? std::string("written")
                                                          : LastWriteFailure();
    };
    const std::string told = c.ordinaryUser ? ordinary_user::Run(write) : write();
    if (ordinary_user::NotTaken(told)) {
      notTaken.push_back(c.name);
      continue;
    }
    EXPECT_EQ(told, c.told ? named(c.told) : "written");
    EXPECT_EQ(tree(), expected);
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(in(name))) << name;
    }
    if (c.target) {
      EXPECT_EQ(TempDir::Read(in(c.target)), "new");
      if (std::string(c.target) == "real/Setting.ini") {
        struct stat st;
        ASSERT_EQ(::stat(in(c.target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target keeps its permissions";
      }
    }
    for (const char* other : {"real/Setting.ini", "elsewhere/kept.ini", "open/read-only.ini"}) {
      if (!c.target || other != std::string(c.target)) {
        EXPECT_EQ(TempDir::Read(in(other)), "old");
      }
    }
  }
  if (!notTaken.empty())
    GTEST_SKIP() << "the ordinary user could not be taken for " << notTaken.size()
                 << " cases, the first: " << notTaken[0];
}

// A save cut short through a link left its temporary beside the file the link names: the
// clean-up of the link's file finds it there.
TEST(Files, StaleTemporariesOfASaveThroughALinkGo) {
  TempDir dir;
  std::filesystem::create_directories(dir / "real");
  TempDir::Write(dir / "real/Setting.ini", "[Ovistra]\n");
  ASSERT_EQ(::symlink("real/Setting.ini", (dir / "Setting.ini").c_str()), 0);
  const pid_t ended = EndedProcess();
  ASSERT_GT(ended, 0);
  const std::string stale = dir / ("real/Setting.ini.tmp-" + std::to_string(ended) + "-a1B2c3");
  TempDir::Write(stale, "part of a save");
  TempDir::Age(stale, 3600);
  EXPECT_EQ(RemoveStaleTemporaries(dir / "Setting.ini"), 1u);
  EXPECT_FALSE(FileExists(stale));
  EXPECT_EQ(TempDir::Read(dir / "Setting.ini"), "[Ovistra]\n");
}

TEST(Files, ConcurrentRewritesOfOneFileStayWhole) {
  TempDir dir;
  const std::string f = dir / "shared.dat";
  std::atomic<int> failures{0};
  std::vector<HANDLE> threads;
  for (char fill : {'a', 'b', 'c'}) {
    threads.push_back(CreateThread([&, fill]() -> DWORD {
      std::string body(64 * 1024, fill);
      for (int i = 0; i < 30; ++i)
        if (!WriteFileAtomic(f, body.data(), body.size())) ++failures;
      return 0;
    }));
  }
  ASSERT_EQ(WaitForMultipleObjects(3, threads.data(), TRUE_, 30000), WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(failures.load(), 0);
  std::string text = TempDir::Read(f);
  ASSERT_EQ(text.size(), 64u * 1024);
  EXPECT_EQ(std::count(text.begin(), text.end(), text[0]), static_cast<long>(text.size()));
}

// This process's host and PID namespace as its temporaries' names carry them, and the same host
// with another namespace (a container's); empty where the namespace cannot be read here.
struct Places {
  std::string here, otherNamespace, otherHost;
};
Places PlacesOfTemporaries() {
  Places p;
  p.here = TemporaryPlace();
  const std::size_t dash = p.here.rfind('-');
  const std::string ns = p.here.substr(dash + 1);
  if (ns == "0") return {};
  p.otherNamespace = p.here.substr(0, dash) + "-" + std::to_string(std::stoull(ns) + 1);
  p.otherHost = "another-host." + p.here.substr(0, dash) + "-" + ns;
  return p;
}

// A save cut short leaves its temporary file behind. The cleanup removes those dead by what every
// writer sees alike: of this host and PID namespace whose process no longer runs, however recent;
// of another namespace or host (a container, a client elsewhere sharing the folder), and an
// earlier version's name with a pid alone, only those nobody wrote for kStaleTemporaryAge, whether
// their pid runs here or not (an earlier name whose pid runs here stays). Any name without a
// process id, and every other file, stays.
TEST(Files, StaleTemporariesOfEndedProcessesGo) {
  const Places places = PlacesOfTemporaries();
  if (places.here.empty()) GTEST_SKIP() << "/proc/self/ns/pid cannot be read here";
  TempDir dir;
  const std::string f = dir / "Setting.ini";
  TempDir::Write(f, "[Ovistra]\n");
  const pid_t ended = EndedProcess();
  ASSERT_GT(ended, 0);
  const std::string gone = std::to_string(ended);
  const std::string mine = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  const int past = static_cast<int>(kStaleTemporaryAge.count()) + 60;
  const int within = static_cast<int>(kStaleTemporaryAge.count()) - 60;
  struct Case {
    std::string name;
    bool stays;
    int ageSeconds = 0;  // how long nobody wrote it
  };
  const std::string here = places.here + "-", otherNs = places.otherNamespace + "-",
                    otherHost = places.otherHost + "-";
  const Case cases[] = {
      // This host and namespace: the pid decides.
      {"Setting.ini.tmp-" + here + gone + "-a1B2c3", false},
      {"Setting.ini.tmp-" + here + mine + "-a1B2c3", true, past},
      {"Setting.ini.tmp-" + here + parent + "-x9Y8z7", true, past},
      // Another namespace or host: its pid says nothing here, dead or running.
      {"Setting.ini.tmp-" + otherNs + gone + "-b1C2d3", true},
      {"Setting.ini.tmp-" + otherNs + mine + "-b1C2d4", true, within},
      {"Setting.ini.tmp-" + otherNs + gone + "-b1C2d5", false, past},
      {"Setting.ini.tmp-" + otherNs + mine + "-b1C2d6", false, past},
      {"Setting.ini.tmp-" + otherHost + gone + "-c1D2e3", true, within},
      {"Setting.ini.tmp-" + otherHost + parent + "-c1D2e4", false, past},
      {"Setting.ini.tmp-" + otherNs + gone + "-j1K2l3", true, -3600},  // a clock ahead of ours
      // An earlier version's names: no host, no namespace.
      {"Setting.ini.tmp-" + gone + "-a1B2c3", false, past},
      {"Setting.ini.tmp-" + mine + "-a1B2c3", true, past},
      {"Setting.ini.tmp-" + parent + "-x9Y8z7", true, past},
      {"Setting.ini.tmp-" + gone + "-d4E5f6", true},
      {"Setting.ini.tmp-" + gone + "-g7H8i9", true, within},
      // Not of those forms.
      {"Setting.ini.tmp-Ab12Cd", true, past},
      {"Setting.ini.tmp", true, past},
      {"Other.ini.tmp-" + here + gone + "-a1B2c3", true, past},
      {"Setting.ini.tmp-" + here + gone + "-a1B2c3.bak", true, past},
      {"Setting.ini.tmp-" + here + gone + "-a1B2", true, past},
      {"Setting.ini.tmp-bad host-1-" + gone + "-a1B2c3", true, past},
      {"Setting.ini.tmp--1-" + gone + "-a1B2c3", true, past},
      // A burn's image temporary beside the image is one of them; the operator's own files
      // of similar names are not.
      {"Setting.ini.part-" + gone + "-m4N5o6", false, past},
      {"Setting.ini.part-" + here + gone + "-m4N5o7", false},
      {"Setting.ini.part-" + std::to_string(::getpid()) + "-m4N5o6", true, past},
      {"Setting.ini.part", true, past},
      {"Setting.ini.part-" + gone, true, past},
      {"Setting.ini.part-" + gone + "-m4N5", true, past},
      {"Setting.ini.partial-" + gone + "-m4N5o6", true, past},
  };
  std::size_t going = 0;
  for (const Case& c : cases) {
    TempDir::Write(dir / c.name, "part of a save");
    TempDir::Age(dir / c.name, c.ageSeconds);
    if (!c.stays) ++going;
  }
  EXPECT_TRUE(HasTemporaries(f));
  EXPECT_EQ(RemoveStaleTemporaries(f), going);
  for (const Case& c : cases) EXPECT_EQ(FileExists(dir / c.name), c.stays) << c.name;
  EXPECT_EQ(TempDir::Read(f), "[Ovistra]\n");
}

// A save's temporary carries this process's host, PID namespace and id, and is read back as this
// process's.
TEST(Files, ASavesTemporaryNamesItsHostNamespaceAndProcess) {
  const std::string stem = TemporaryStem("/x/Setting.ini");
  const std::string prefix = "/x/Setting.ini.tmp-";
  ASSERT_EQ(stem.rfind(prefix, 0), 0u);
  TemporaryWriter writer;
  ASSERT_TRUE(ReadTemporaryTail(stem.substr(prefix.size()) + "a1B2c3", writer));
  EXPECT_TRUE(writer.placed);
  EXPECT_EQ(writer.place, TemporaryPlace());
  EXPECT_EQ(writer.pid, static_cast<long>(::getpid()));
}

// ---- a process that ends at once while a write is under way ----

std::atomic<bool> g_writeHeld{false};
std::atomic<bool> g_writeGoesOn{false};

void HoldTheWrite(const std::string&) {
  g_writeHeld = true;
  while (!g_writeGoesOn.load()) std::this_thread::yield();
}

// In a process of its own (nothing is written after the removal): a write held with its
// temporary made; the removal takes that temporary, the write then fails, and no later write
// makes one. Exits 0 when all of that held, else with a bit for each thing that did not.
[[noreturn]] void EndWithAWriteUnderWay(const std::string& file) {
  SetAtomicWriteSeam(HoldTheWrite);
  std::atomic<bool> wrote{false};
  std::thread writer([&] { wrote = WriteFileAtomic(file, "half", 4); });
  while (!g_writeHeld.load()) std::this_thread::yield();
  bool all = false;
  const std::vector<std::string> removed = RemoveTemporariesUnderWay(all);
  g_writeGoesOn = true;
  writer.join();
  int failed = 0;
  const std::string ours = TemporaryStem(file);
  if (!all || removed.size() != 1 || removed[0].rfind(ours, 0) != 0) failed |= 1;
  if (wrote.load()) failed |= 2;
  if (WriteFileAtomic(file, "later", 5)) failed |= 4;
  std::_Exit(failed);
}

// What the program removes when it ends at once during a save is the temporary of that save
// alone: another client's temporary beside it and the operator's files named like one stay, and
// so does the file, as it was before the save.
TEST(Files, AnEndAtOnceRemovesOnlyTheTemporariesOfItsOwnWritesUnderWay) {
  constexpr const char* kFolderVariable = "TRELVIX_TEST_WRITE_UNDER_WAY_FOLDER";
  const DeathTestFolder shared(kFolderVariable, "end-at-once");
  const std::string& folder = shared.Folder();
  const std::string file = folder + "Setting.ini";
  // Another client's save under way (process 1 always runs), the operator's notes, another
  // file's temporary.
  const std::set<std::string> kept = {"Setting.ini", "Setting.ini.tmp-1-a1B2c3",
                                      "Setting.ini.tmp-notes", "Other.ini.tmp-1-d4E5f6"};
  if (shared.MadeHere()) {
    for (const std::string& name : kept) TempDir::Write(folder + name, "as it was");
  }
  EXPECT_EXIT(EndWithAWriteUnderWay(file), ::testing::ExitedWithCode(0), "");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, kept);
  EXPECT_EQ(TempDir::Read(file), "as it was");
}

}  // namespace
