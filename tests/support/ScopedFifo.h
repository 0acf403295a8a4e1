// SPDX-License-Identifier: GPL-3.0-or-later
// A named pipe for tests of code that must never open or read one, and a way to run such
// code that lets it go again if it does block on the pipe.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quilltest
{
class ScopedFifo
{
public:
    explicit ScopedFifo (juce::File where) : file (std::move (where))
    {
        file.deleteFile();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
    }
    ~ScopedFifo() { ::unlink (file.getFullPathName().toRawUTF8()); }

    ScopedFifo (const ScopedFifo&) = delete;
    ScopedFifo& operator= (const ScopedFifo&) = delete;

    // Runs fn on a thread of its own. True when it returned within `seconds`; otherwise the
    // pipe is opened for writing and closed, again and again, until fn returns (a reader
    // blocked on the pipe then sees its end), and the result is false.
    template <typename Fn>
    bool returnsWithoutWaiting (Fn&& fn, double seconds = 10.0) const
    {
        std::atomic<bool> done { false };
        std::thread worker ([&] { fn(); done = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (! done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const bool inTime = done;
        while (! done)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        worker.join();
        return inTime;
    }

    const juce::File file;
    bool made = false;
};
} // namespace quilltest
