// The rule that says which lock orders every writer of the alarm list, from what every writer sees
// alike: the list's and its lock file's names, owners, bits and access lists, and whether their
// file system keeps access lists. No user database: two writers may see group membership apart.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/AlarmListLock.h"

namespace {
namespace alarm_list_order {

// kMember writes a group's list only as a member of kGroup (by his user database, or by his
// process's groups, sg): who is in the group is no file's to say.
constexpr uid_t kOwner = 1000, kMember = 1001, kBySgOnly = 1002, kNamed = 1003, kOutsider = 2000;
constexpr gid_t kGroup = 500, kOwnGroup = 1000, kNamedGroup = 1003;

constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint16_t kReadWrite = 6, kReadOnly = 4;

ListFileView File(uid_t owner, gid_t group, mode_t mode, nlink_t names = 1,
                  plat::AccessEntries acl = {}) {
  ListFileView v;
  v.exists = true;
  v.regular = true;
  v.names = names;
  v.owners = {owner, group, mode};
  v.acl = std::move(acl);
  return v;
}

TEST(AlarmListOrder, OneRuleFromWhatEveryWriterSees) {
  ListFileView none;
  ListFileView fifo = File(kOwner, kGroup, 0660);
  fifo.regular = false;
  // A list another user was let in by an access list entry.
  const plat::AccessEntries listLetsNamedIn = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                               {kUser, kReadWrite, kNamed},
                                               {kGroupObj, kReadOnly, 0xFFFFFFFFu},
                                               {kMask, kReadWrite, 0xFFFFFFFFu},
                                               {kOther, kReadOnly, 0xFFFFFFFFu}};
  // The writers' lock for that list, of its owner: its access list names the user let in.
  const plat::AccessEntries lockLetsNamedIn = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                               {kUser, kReadWrite, kNamed},
                                               {kGroupObj, 0, 0xFFFFFFFFu},
                                               {kMask, kReadWrite, 0xFFFFFFFFu},
                                               {kOther, 0, 0xFFFFFFFFu}};
  // The writers' lock of a group's list made by a member, or by root: its access list names the
  // list's owner.
  const plat::AccessEntries memberNamesOwner = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                                {kUser, kReadWrite, kOwner},
                                                {kGroupObj, kReadWrite, 0xFFFFFFFFu},
                                                {kMask, kReadWrite, 0xFFFFFFFFu},
                                                {kOther, 0, 0xFFFFFFFFu}};
  // The writers' lock for the list another user was let in, made by that user: it names the
  // list's owner.
  const plat::AccessEntries namedNamesOwner = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                               {kUser, kReadWrite, kOwner},
                                               {kGroupObj, 0, 0xFFFFFFFFu},
                                               {kMask, kReadWrite, 0xFFFFFFFFu},
                                               {kOther, 0, 0xFFFFFFFFu}};
  // A list another user may only read by an access list entry.
  const plat::AccessEntries listLetsNamedRead = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                                 {kUser, kReadOnly, kNamed},
                                                 {kGroupObj, kReadOnly, 0xFFFFFFFFu},
                                                 {kMask, kReadWrite, 0xFFFFFFFFu},
                                                 {kOther, kReadOnly, 0xFFFFFFFFu}};
  struct Case {
    const char* name;
    ListFileView list, lock;
    bool keepsAccessLists;
    ListOrder order;
  };
  const Case cases[] = {
      {"no list, whatever its lock file", none, File(kOutsider, kOutsider, 0644), true,
       ListOrder::NoList},
      {"a group's list, its lock of the writers' shape", File(kOwner, kGroup, 0664),
       File(kOwner, kGroup, 0660), true, ListOrder::LockFileAlone},
      {"a list of its owner alone, its lock 0600", File(kOwner, kOwnGroup, 0644),
       File(kOwner, kOwnGroup, 0600), true, ListOrder::LockFileAlone},
      {"a list open to all, its lock open to all", File(kOwner, kOwnGroup, 0666),
       File(kOwner, kOwnGroup, 0666), true, ListOrder::LockFileAlone},
      {"a list of two names", File(kOwner, kGroup, 0664, 2), File(kOwner, kGroup, 0660), true,
       ListOrder::ListFlock},
      {"no lock file", File(kOwner, kGroup, 0664), none, true, ListOrder::ListFlock},
      {"a lock file that is no regular file", File(kOwner, kGroup, 0664), fifo, true,
       ListOrder::ListFlock},
      {"a lock file of two names", File(kOwner, kGroup, 0664), File(kOwner, kGroup, 0660, 2), true,
       ListOrder::ListFlock},
      {"a writer added by chmod g+w after the lock was made", File(kOwner, kGroup, 0664),
       File(kOwner, kGroup, 0600), true, ListOrder::ListFlock},
      {"a writer added by chmod o+w", File(kOwner, kGroup, 0666), File(kOwner, kGroup, 0660), true,
       ListOrder::ListFlock},
      {"a lock open to readers", File(kOwner, kGroup, 0664), File(kOwner, kGroup, 0664), true,
       ListOrder::ListFlock},
      {"an earlier version's 0644 lock", File(kOwner, kOwnGroup, 0644),
       File(kOwner, kOwnGroup, 0644), true, ListOrder::ListFlock},
      {"a lock file of a user who may not write the list", File(kOwner, kOwnGroup, 0644),
       File(kOutsider, kOutsider, 0600), true, ListOrder::ListFlock},
      {"root's 0600 lock of another user's list", File(kOwner, kOwnGroup, 0644), File(0, 0, 0600),
       true, ListOrder::ListFlock},
      // Its owner writes the list only through the list's group: a writer whose user database
      // has him in it and one whose database has not would wait for different locks.
      {"a member's lock naming the list's owner", File(kOwner, kGroup, 0664),
       File(kMember, kGroup, 0660, 1, memberNamesOwner), true, ListOrder::ListFlock},
      {"the same where the file system keeps no access list", File(kOwner, kGroup, 0664),
       File(kMember, kGroup, 0660, 1, memberNamesOwner), false, ListOrder::ListFlock},
      {"root's lock of the writers' shape for a group's list", File(kOwner, kGroup, 0664),
       File(0, kGroup, 0660, 1, memberNamesOwner), true, ListOrder::LockFileAlone},
      {"the list's owner's lock of the writers' shape for a group's list",
       File(kOwner, kGroup, 0664), File(kOwner, kGroup, 0660), true, ListOrder::LockFileAlone},
      {"a lock of the user the list's access list lets write, naming the list's owner",
       File(kOwner, kOwnGroup, 0664, 1, listLetsNamedIn),
       File(kNamed, kNamedGroup, 0660, 1, namedNamesOwner), true, ListOrder::LockFileAlone},
      {"a lock of a user the list's access list lets only read",
       File(kOwner, kOwnGroup, 0664, 1, listLetsNamedRead), File(kNamed, kNamedGroup, 0600), true,
       ListOrder::ListFlock},
      {"a lock made by a user in the group only by his process's groups",
       File(kOwner, kGroup, 0664), File(kBySgOnly, kGroup, 0660, 1, memberNamesOwner), true,
       ListOrder::ListFlock},
      {"a writer added by an access list entry after the lock was made",
       File(kOwner, kOwnGroup, 0664, 1, listLetsNamedIn), File(kOwner, kOwnGroup, 0600), true,
       ListOrder::ListFlock},
      {"a lock that names the user the list's access list lets in",
       File(kOwner, kOwnGroup, 0664, 1, listLetsNamedIn),
       File(kOwner, kOwnGroup, 0660, 1, lockLetsNamedIn), true, ListOrder::LockFileAlone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WhoOrdersTheList(c.list, c.lock, c.keepsAccessLists), c.order);
  }
}

// Two writers of a group's list whose user databases differ about the lock file's owner: one
// database (this machine's own) has him in the list's group, the other (a container's, another
// host's) does not know him. Both find the list's own flock orders them: the answer is read from
// the files alone. The member is this user, or as root another user this machine's database
// puts in a group.
TEST(AlarmListOrder, TheSameWhateverAWritersUserDatabaseSays) {
  uid_t member = ::geteuid();
  gid_t group = ::getegid();
  if (member == 0) {
    ::setpwent();
    while (const passwd* pw = ::getpwent()) {
      if (pw->pw_uid != 0) {
        member = pw->pw_uid;
        group = pw->pw_gid;
        break;
      }
    }
    ::endpwent();
    if (member == 0) GTEST_SKIP() << "this machine's user database names no user but root";
  } else {
    const passwd* pw = ::getpwuid(member);
    if (!pw) GTEST_SKIP() << "this machine's user database does not know user " << member;
    group = pw->pw_gid;
  }
  // A list owner neither database knows; the member's lock has the writers' shape.
  const uid_t owner = member + 4000000;
  const plat::AccessEntries namesOwner = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                          {kUser, kReadWrite, owner},
                                          {kGroupObj, kReadWrite, 0xFFFFFFFFu},
                                          {kMask, kReadWrite, 0xFFFFFFFFu},
                                          {kOther, 0, 0xFFFFFFFFu}};
  const ListFileView list = File(owner, group, 0664);
  const ListFileView lock = File(member, group, 0660, 1, namesOwner);
  // This machine's database has him in the group: so does a writer here.
  EXPECT_EQ(WhoOrdersTheList(list, lock, true), ListOrder::ListFlock);
  // A writer whose database does not know him: the same files, the same answer as for an
  // unknown member.
  const ListFileView unknownsLock = File(kMember + 4000000, group, 0660, 1, namesOwner);
  EXPECT_EQ(WhoOrdersTheList(list, unknownsLock, true), ListOrder::ListFlock);
}

}  // namespace alarm_list_order
}  // namespace
