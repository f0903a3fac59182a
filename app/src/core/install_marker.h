// Whether this installation has run before: a device-local preference that goes when the app's
// preferences go, while the keyring keeps its items. Event-loop thread only.
#pragma once

namespace brimgorn {

class InstallMarker {
 public:
  virtual ~InstallMarker() = default;
  virtual bool isInstalled() = 0;
  virtual void markInstalled() = 0;
};

// The boolean preference "gornbrim.installed"; missing, or anything but a boolean, reads false.
class PrefsInstallMarker final : public InstallMarker {
 public:
  static constexpr char kKey[] = "gornbrim.installed";

  bool isInstalled() override;
  void markInstalled() override;
};

}  // namespace brimgorn
