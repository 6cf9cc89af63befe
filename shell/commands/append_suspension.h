// APPEND finds names in its appended directories too; commands that list
// or rename what a pattern matches keep it from searching while they run
// and set it back afterwards, on every way out.
#pragma once

#include <cstdint>

#include "platform/multiplex.h"

namespace shell {

class append_suspension {
  public:
    explicit append_suspension(platform::multiplex& mux) : mux_(mux) {
        if (mux_.append_installed() != 0xFF) return;
        state_ = mux_.append_state();
        if (state_ & searching) mux_.set_append_state(uint16_t(state_ & ~searching));
    }
    ~append_suspension() {
        if (state_ & searching) mux_.set_append_state(state_);
    }
    append_suspension(const append_suspension&) = delete;
    append_suspension& operator=(const append_suspension&) = delete;

  private:
    static constexpr uint16_t searching = 0x0001;
    platform::multiplex& mux_;
    uint16_t state_ = 0;
};

}  // namespace shell
