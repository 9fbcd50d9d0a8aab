// Screen brightness of the primary display: the controller interface, its one implementation on
// the system backlight (logind's SetBrightness, falling back to the sysfs file), and its errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "util/result.hpp"

namespace tolvex::brightness {

struct BrightnessDomainError {
  enum class Kind : std::uint8_t { Unsupported, PermissionDenied, Backend };
  Kind kind = Kind::Backend;
  std::string backend_text;  // Backend only

  static BrightnessDomainError unsupported() { return {Kind::Unsupported, {}}; }
  static BrightnessDomainError permission_denied() { return {Kind::PermissionDenied, {}}; }
  static BrightnessDomainError backend(std::string text) { return {Kind::Backend, std::move(text)}; }

  // "brightness control is unsupported on this device", "brightness control permission denied",
  // "brightness backend error: {}".
  std::string text() const;
};

// Levels are percentages: 0 to this.
inline constexpr int kMaxLevel = 100;

template <class T>
using BrightnessResult = Result<T, BrightnessDomainError>;

// Levels are percentages 0..100. Callable from any thread.
class BrightnessController {
 public:
  virtual ~BrightnessController() = default;
  virtual BrightnessResult<std::uint8_t> get_primary() = 0;
  // Returns the level read back after setting.
  virtual BrightnessResult<std::uint8_t> set_primary(std::uint8_t level) = 0;
  // current + step without wrap-around, clamped to 0..100, then set_primary.
  virtual BrightnessResult<std::uint8_t> adjust_primary(std::int16_t step);
};

// "permission", "access is denied" or "denied" in the lower-cased text give PermissionDenied.
BrightnessDomainError map_backend_error(std::string text);

struct BacklightDevice {
  std::string name;
  std::filesystem::path dir;
};

// Backlight devices under a sysfs root (default /sys/class/backlight), sorted by name. Nothing is
// cached: every call looks at the devices again.
class SystemBrightnessController : public BrightnessController {
 public:
  explicit SystemBrightnessController(std::filesystem::path backlight_root = "/sys/class/backlight");
  BrightnessResult<std::uint8_t> get_primary() override;
  BrightnessResult<std::uint8_t> set_primary(std::uint8_t level) override;

  BrightnessResult<BacklightDevice> first_device() const;

 private:
  std::filesystem::path root_;
};

}  // namespace tolvex::brightness
