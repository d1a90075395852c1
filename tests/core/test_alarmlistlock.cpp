// The rule that says which lock orders every writer of the alarm list, from what every writer sees
// alike: the list's and its lock file's names, owners, bits and access lists, whether their file
// system keeps access lists, and the user database (a test's own here).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/AlarmListLock.h"

namespace {
namespace alarm_list_order {

constexpr uid_t kOwner = 1000, kMember = 1001, kBySgOnly = 1002, kNamed = 1003, kOutsider = 2000;
constexpr gid_t kGroup = 500, kOwnGroup = 1000;

// The test's user database: the list's owner and kMember are in kGroup; kBySgOnly is not, though
// a process of his may have that group (sg): the database is what every writer sees.
bool Database(uid_t uid, gid_t gid) {
  if (gid == kGroup) return uid == kOwner || uid == kMember;
  return gid == uid;  // each user's own group
}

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
  // The writers' lock of a group's list made by a member: its access list names the list's owner.
  const plat::AccessEntries memberNamesOwner = {{kUserObj, kReadWrite, 0xFFFFFFFFu},
                                                {kUser, kReadWrite, kOwner},
                                                {kGroupObj, kReadWrite, 0xFFFFFFFFu},
                                                {kMask, kReadWrite, 0xFFFFFFFFu},
                                                {kOther, 0, 0xFFFFFFFFu}};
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
      {"a member's lock naming the list's owner", File(kOwner, kGroup, 0664),
       File(kMember, kGroup, 0660, 1, memberNamesOwner), true, ListOrder::LockFileAlone},
      {"the same where the file system keeps no access list", File(kOwner, kGroup, 0664),
       File(kMember, kGroup, 0660, 1, memberNamesOwner), false, ListOrder::ListFlock},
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
    EXPECT_EQ(WhoOrdersTheList(c.list, c.lock, c.keepsAccessLists, &Database), c.order);
  }
}

}  // namespace alarm_list_order
}  // namespace
