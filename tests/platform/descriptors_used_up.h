// The process's descriptors all taken, under a limit of 64, for tests of
// what the platform does when the host has none left to give; the limit
// and the descriptors come back with the object.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace platform_test {

class descriptors_used_up {
  public:
    descriptors_used_up() {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        struct rlimit tight = saved_;
        tight.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &tight) != 0) return;
        limited_ = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~descriptors_used_up() { give_all_back(); }
    descriptors_used_up(const descriptors_used_up&) = delete;
    descriptors_used_up& operator=(const descriptors_used_up&) = delete;

    // Whether the limit could be lowered (the test means nothing otherwise).
    bool ok() const { return limited_; }
    // Frees `count` descriptors for the platform to have.
    void give_back(int count) {
        for (; count > 0 && !taken_.empty(); --count) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    void give_all_back() {
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        if (limited_) setrlimit(RLIMIT_NOFILE, &saved_);
        limited_ = false;
    }

  private:
    struct rlimit saved_ {};
    bool limited_ = false;
    std::vector<int> taken_;
};

}  // namespace platform_test
