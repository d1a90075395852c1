// A model of the running client for the connecting windows, standing in for the application
// record: the windows see exactly the values a test puts here, and what they store lands here.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "connect/ConnectModel.h"

class TestConnectModel : public connectmodel::IModel {
 public:
  std::string ProgramPath() const override { return programPath; }
  std::string RecordPath() const override { return recordPath; }
  connectmodel::MacTail LastMac() const override { return lastMac; }
  void SetServer(const std::string& name, std::uint16_t webPort) override {
    std::lock_guard<std::mutex> lock(mutex_);
    servers_.emplace_back(name, webPort);
  }
  std::string ProductId() const override { return productId; }
  std::string FirmwareVersion() const override { return firmware; }
  int UserLevel() const override { return userLevel; }
  bool VideoRunning() const override { return videoRunning; }
  std::string AppVersion() const override { return appVersion; }

  // The servers the windows chose, in order.
  std::vector<std::pair<std::string, std::uint16_t>> Servers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return servers_;
  }

  // What the windows see; set before a window asks.
  std::string programPath, recordPath, productId, firmware, appVersion;
  connectmodel::MacTail lastMac;
  int userLevel = 0;
  bool videoRunning = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::uint16_t>> servers_;
};
