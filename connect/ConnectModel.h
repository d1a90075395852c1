// What the windows of connecting need to know of the running client, and the one way they reach
// it: the installed model (connectmodel::Current()). The program's model reads the running
// application record; a test installs a model of its own (ScopedModel) and hands the windows
// exactly the values it wants them to see, without building a whole record.
//
// The model is deliberately narrow: a few settings (the folders, the server chosen in the search,
// the last recorder's MAC bytes), the connected recorder's model, firmware and the account's
// level, whether a stream runs, and the client's version. The record's threads, sockets and
// configuration sections stay out of a connecting window's reach. The login window's attempt is
// the exception: the request function reads its server from the record's settings and the reply
// is stored in the record, so that thread fills the record itself.
#pragma once
#include <cstdint>
#include <string>

#include "core/InstalledModel.h"

namespace connectmodel {

// The last two bytes of the MAC address of the recorder the client was last logged in to.
struct MacTail {
  std::uint16_t byte5 = 0;
  std::uint16_t byte6 = 0;
};

class IModel {
 public:
  virtual ~IModel() = default;

  // --- Settings -----------------------------------------------------------------------------
  // The program's folder (the address book and the program copy's source live there).
  virtual std::string ProgramPath() const = 0;
  // The folder recordings are written to.
  virtual std::string RecordPath() const = 0;
  virtual MacTail LastMac() const = 0;
  // The server the operator chose in the device search: its address and its web port.
  virtual void SetServer(const std::string& name, std::uint16_t webPort) = 0;

  // --- The connected recorder ---------------------------------------------------------------
  virtual std::string ProductId() const = 0;
  virtual std::string FirmwareVersion() const = 0;
  // The logged-in account's level (USER_LEVEL_ADMIN for an administrator).
  virtual int UserLevel() const = 0;
  // Whether the live stream runs.
  virtual bool VideoRunning() const = 0;

  // --- The client ---------------------------------------------------------------------------
  virtual std::string AppVersion() const = 0;
};

// The installed model: a test's, else the one over the running record; null while there is
// no record (the windows then use the program's defaults).
IModel* Current();

// Installs a model for the lifetime of the guard (tests); the one before comes back after.
using ScopedModel = core::ScopedModel<IModel>;

}  // namespace connectmodel
