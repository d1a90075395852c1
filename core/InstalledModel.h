// The seam between a window layer and the client it reads: each model interface has one slot,
// where a test installs a model of its own for the lifetime of a guard (ScopedModel). The
// layer's accessor answers the installed model, else the program's model over the running
// record.
#pragma once
#include <atomic>

namespace core {

// The slot of one model interface.
template <class Model>
std::atomic<Model*>& InstalledSlot() {
  static std::atomic<Model*> installed{nullptr};
  return installed;
}

// The model a test installed; null when none is.
template <class Model>
Model* Installed() {
  return InstalledSlot<Model>().load();
}

// Installs a model for the lifetime of the guard; the one before comes back after.
template <class Model>
class ScopedModel {
 public:
  explicit ScopedModel(Model& model) : previous_(InstalledSlot<Model>().exchange(&model)) {}
  ~ScopedModel() { InstalledSlot<Model>().store(previous_); }
  ScopedModel(const ScopedModel&) = delete;
  ScopedModel& operator=(const ScopedModel&) = delete;

 private:
  Model* previous_;
};

}  // namespace core
