// An owned file descriptor and the close-on-exec pipe the decoder process writes its output to.
#pragma once

#include <unistd.h>

namespace kelto::morva::platform
{

// Closes its descriptor when dropped (-1: none).
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe
{
    Descriptor read;
    Descriptor write;
};

// A pipe whose both ends are closed on exec; both invalid when it cannot be made.
Pipe makeClosingPipe() noexcept;

} // namespace kelto::morva::platform
