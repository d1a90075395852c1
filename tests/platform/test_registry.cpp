// The registry store and the Desktop folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/registry.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"

using namespace plat;

namespace {

// Sets an environment variable for the object's lifetime; the destructor restores the earlier
// value, or unsets the variable if it had none. Only the pointer to the name is kept, so the name
// must outlive the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the storage that
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Registry, RoundTripIsCaseInsensitiveAndKeepsBlanks) {
  TempDir dir;
  // The store's folder "sub" does not exist yet, and the writes below are still expected to
  // succeed.
  EnvVar file("TRELVIX_REGISTRY_FILE", dir / "sub/registry.ini");
  const std::string key = "Software\\Ovistra web server\\Settings";
  std::string v;
  // An empty store has no value, so the first read fails.
  EXPECT_FALSE(RegGetString(key, "Path", v));
  ASSERT_TRUE(RegSetString(key, "Path", " /home/op/My Videos "));
  ASSERT_TRUE(RegSetString(key, "Other", "\"quoted\""));
  // Keys and value names match whatever their case.
  ASSERT_TRUE(RegGetString("SOFTWARE\\ovistra web server\\settings", "path", v));
  EXPECT_EQ(v, " /home/op/My Videos ");
  ASSERT_TRUE(RegGetString(key, "Other", v));
  EXPECT_EQ(v, "\"quoted\"");
  // "PATH" replaces "Path" instead of adding a second entry, since the next read of "Path" returns
  // the empty string.
  ASSERT_TRUE(RegSetString(key, "PATH", ""));
  ASSERT_TRUE(RegGetString(key, "Path", v));
  EXPECT_EQ(v, "");
  // A name containing '=' or a value containing a newline is refused, and the stored value stays
  // unchanged, as the read after it shows.
  EXPECT_FALSE(RegSetString(key, "a=b", "x"));
  EXPECT_FALSE(RegSetString(key, "Path", "two\nlines"));
  ASSERT_TRUE(RegGetString(key, "Path", v));
  EXPECT_EQ(v, "");
}

// Points at the current run's text; Remember appends each failure report to it as one line.
std::string* g_told = nullptr;
void Remember(const std::string& text) { *g_told += text + "\n"; }

// A store the program may not write (made read-only by the operator, another user's) is not
// replaced, and the failure is told once with the file and the reason, not at every write.
TEST(Registry, AStoreThatMayNotBeWrittenIsToldOnce) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* told;  // after the file's name; empty: nothing
  };
  const Case cases[] = {
      {"read-only", 0444,
       " could not be written: the file may not be written (Permission denied)\n"},
      {"writable", 0666, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder dir;
    const std::string file = dir.Folder() + "registry.ini";
    // In the read-only case, the value "/old" read back later shows that this quoted, CRLF-ended
    // entry is kept and read without its quotes.
    TempDir::Write(file, "[Software\\Ovistra]\r\nPath=\"/old\"\r\n");
    ::chmod(file.c_str(), c.mode);
    EnvVar store("TRELVIX_REGISTRY_FILE", file);
    const std::string told = ordinary_user::Run([] {
      std::string text;
      g_told = &text;
      SetKeyStoreFailureReport(&Remember);
      for (const char* value : {"/first", "/second"}) {
        text += RegSetString("Software\\Ovistra", "Path", value) ? "set\n" : "refused\n";
      }
      SetKeyStoreFailureReport(nullptr);
      return text;
    });
    if (ordinary_user::NotTaken(told)) GTEST_SKIP() << told;
    const bool refused = *c.told != 0;
    EXPECT_EQ(told, refused ? "The key store " + file + c.told + "refused\nrefused\n"
                            : std::string("set\nset\n"));
    std::string value;
    ASSERT_TRUE(RegGetString("Software\\Ovistra", "Path", value));
    EXPECT_EQ(value, refused ? "/old" : "/second");
  }
}

TEST(Registry, ApplicationKey) {
  SetRegistryKey("Ovistra web server");
  EXPECT_EQ(GetRegistryKey(), "Ovistra web server");
}

TEST(Registry, DesktopFolder) {
  TempDir dir;
  EnvVar home("HOME", dir / "home");
  EnvVar config("XDG_CONFIG_HOME", dir / "config");
  // Without a user-dirs.dirs file, the folder is HOME/Desktop.
  EXPECT_EQ(DesktopFolder(), dir / "home/Desktop");
  std::filesystem::create_directories(dir / "config");
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"# c\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", dir / "home/Schreibtisch"},
      {"XDG_DESKTOP_DIR=\"/abs/desk/\"\r\n", "/abs/desk"},
      {"XDG_DESKTOP_DIR=\"relative\"\n", dir / "home/Desktop"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", dir / "home/Desktop"},
  };
  for (const auto& c : cases) {
    TempDir::Write(dir / "config/user-dirs.dirs", c.text);
    EXPECT_EQ(DesktopFolder(), c.want) << c.text;
  }
}

}  // namespace
