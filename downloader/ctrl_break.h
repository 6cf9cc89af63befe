// The downloader's Ctrl-Break routine (INT 23h). DOS calls it when the user
// breaks in; it notes the break and lets DOS go on, so that the program
// stops at its next step with the clean-up of any other failure (no work
// file left), and only then ends as a program stopped by Ctrl-C.
#pragma once

#include "platform/interrupt_vectors.h"

namespace downloader {

class ctrl_break_note : public platform::interrupt_handler {
  public:
    void call(platform::registers& r) override {
        seen_ = true;
        r.carry = false;  // DOS carries on; the program ends itself
    }
    bool seen() const { return seen_; }

  private:
    bool seen_ = false;
};

}  // namespace downloader
