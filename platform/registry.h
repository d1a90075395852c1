// The registry replacement: a small store file of string values under the user's
// configuration folder ($XDG_CONFIG_HOME/trelvix/registry.ini, else ~/.config/...),
// overridden by $TRELVIX_REGISTRY_FILE (tests). Keys are paths like
// "Software\Ovistra web server\Settings"; names and keys match case-insensitively.
// The store holds nothing but what the program wrote: each write rewrites the whole file from
// its sections and their values (a line that is neither, such as the second half of a value a
// person broke across lines, goes at the next write), and a value or name that would break a
// line is refused.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace plat {

bool RegGetString(const std::string& key, const std::string& name, std::string& value);
bool RegSetString(const std::string& key, const std::string& name, const std::string& value);
// Reads the store once and hands `edit` the values of `key` (in the store's order, names as
// stored) to change; when they changed the store is rewritten once. False (nothing written)
// when the store cannot be read or replaced, or an edited name or value cannot be stored.
bool RegUpdateKey(const std::string& key,
                  const std::function<void(std::vector<ProfileEntry>& values)>& edit);
// Where a store that cannot be read or written is told ("The key store <file> could not be
// written: <reason>"; null: nowhere). Told once when a write fails, not again while later writes
// fail the same way; a write that succeeds ends that.
void SetKeyStoreFailureReport(void (*report)(const std::string& text));
// The index of `name` among `values` (case-insensitively), -1 when absent.
int RegFindValue(const std::vector<ProfileEntry>& values, const std::string& name);

// The profile key the application names at start-up ("Ovistra web server").
void SetRegistryKey(const std::string& applicationKey);
std::string GetRegistryKey();

// The user's Desktop folder: the XDG desktop folder, else $HOME/Desktop (no trailing '/').
std::string DesktopFolder();

}  // namespace plat
