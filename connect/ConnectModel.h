// What the windows of connecting need to know of the running client, and the one way they reach
// it: the installed model (connectmodel::Current()). The program's model reads the running
// application record; a test installs a model of its own (ScopedModel) and hands the windows
// exactly the values it wants them to see, without building a whole record.
//
// The model is deliberately narrow: a few settings (the folders, the server the login goes to,
// the last recorder's MAC bytes), the connected recorder's model, firmware and the account's
// level, the client's version, whether a stream runs, and the login's result. The record's
// threads, sockets and configuration sections stay out of a connecting window's reach.
#pragma once
#include <cstdint>
#include <string>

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
  // The server the next login goes to: its address as bytes and its web port.
  virtual void SetServer(const std::string& name, std::uint16_t webPort) = 0;
  // The account the next login uses, as the bytes it sends.
  virtual void SetAccount(const std::string& user, const std::string& password) = 0;

  // --- The connected recorder ---------------------------------------------------------------
  virtual std::string ProductId() const = 0;
  virtual std::string FirmwareVersion() const = 0;
  // The logged-in account's level (USER_LEVEL_ADMIN for an administrator).
  virtual int UserLevel() const = 0;
  // Whether the live stream runs.
  virtual bool VideoRunning() const = 0;
  // Records that the login window's login got in.
  virtual void SetLoginSucceeded() = 0;

  // --- The client ---------------------------------------------------------------------------
  virtual std::string AppVersion() const = 0;
};

// The installed model: a test's, else the one over the running record; null while there is
// no record (the windows then use the program's defaults).
IModel* Current();

// Installs a model for the lifetime of the guard (tests); the one before comes back after.
class ScopedModel {
 public:
  explicit ScopedModel(IModel& model);
  ~ScopedModel();
  ScopedModel(const ScopedModel&) = delete;
  ScopedModel& operator=(const ScopedModel&) = delete;

 private:
  IModel* previous_;
};

}  // namespace connectmodel
