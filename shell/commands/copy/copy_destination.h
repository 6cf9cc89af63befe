// Where a copy writes, kept so that a failed copy never destroys what was
// there: an existing file is replaced only once its new contents are
// whole (they are written to a new file beside it, which then takes its
// place in one step), a file appended to is cut back to its old length,
// and a new file that could not be finished is removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "shell/commands/copy/copy_engine.h"

namespace shell {

struct shell_state;

class copy_destination {
  public:
    explicit copy_destination(shell_state& sh) : sh_(sh) {}
    ~copy_destination();
    copy_destination(const copy_destination&) = delete;
    copy_destination& operator=(const copy_destination&) = delete;

    // Opens `name` for the copy; false when it cannot be written.
    bool open(const std::string& name, copy_action action);
    uint16_t handle() const { return handle_; }
    bool is_device() const { return kind_ == kind::device; }

    // Closes it and puts the new contents in place; false when that fails
    // (what was there before is then left as it was).
    bool finish();
    // Gives up: everything the copy wrote is undone.
    void abandon();

  private:
    enum class kind { none, device, new_file, replacement, appended };
    bool open_replacement(const std::string& name, uint16_t attributes);
    platform::dos_result<uint16_t> create_new_file(const std::string& name);

    shell_state& sh_;
    kind kind_ = kind::none;
    uint16_t handle_ = 0;
    std::string name_;         // as the copy names it
    std::string replacement_;  // the new file beside an existing one
    uint32_t old_length_ = 0;  // of a file appended to
    std::optional<platform::file_time> old_time_;
};

}  // namespace shell
