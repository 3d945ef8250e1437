#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "EventSource.h"
#include "PFManager.h"

namespace {

// The list of unfinished files lives in fixed storage, so that a signal handler can walk it
// without taking a lock or touching the heap. A slot is claimed, filled, then marked listed;
// the handler reads only listed slots.
constexpr int kListedFiles = 64;            // files of one run that may be unfinished at once
constexpr std::size_t kLongestPath = 4096;  // the longest path the system opens (PATH_MAX)
// Of the file's own name, this much goes into its temporary name, which stays below the
// longest name a folder holds (255 bytes).
constexpr std::size_t kKeptNameBytes = 200;

enum SlotState : int { kFree, kFilling, kListed };
struct Slot {
    std::atomic<int> state{kFree};
    char path[kLongestPath];
};
Slot slots[kListedFiles];

// The slot now naming path; -1 when every slot is taken (the file is then not removed after
// a second signal, only left under its temporary name).
int list(const std::string& path) {
    if (path.size() >= kLongestPath) return -1;
    for (int i = 0; i < kListedFiles; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(kListed);
        return i;
    }
    return -1;
}

void unlist(int slot) {
    if (slot >= 0) slots[slot].state.store(kFree);
}

// What PushWritten sends at a time: large enough that the disk gets long writes, small enough
// that little is left for the last wait.
constexpr long long kPushedStretch = 8LL << 20;

// The run's files are scratch (see kScratchOutputKey).
bool scratchRun() { return !PFManager::GetArgs(kScratchOutputKey).empty(); }
bool removedOnceJoined() {
    const std::vector<char*> scratch = PFManager::GetArgs(kScratchOutputKey);
    return !scratch.empty() && scratch[0] != nullptr && std::string_view(scratch[0]) == kScratchRemoved;
}

// Written data reaches the disk before the name does: after a power loss the file under its
// own name is whole or absent, never empty.
void syncToDisk(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

static_assert(std::atomic<int>::is_always_lock_free,
              "the list of unfinished files is read in signal handlers");

std::string TemporaryNameOf(const std::string& finalPath) {
    const std::filesystem::path path(finalPath);
    std::string name = path.filename().string();
    if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
    return (path.parent_path() / ("." + name + "." + std::to_string(::getpid()) + ".part")).string();
}

void RemoveUnfinishedFiles() {
    for (Slot& slot : slots)
        if (slot.state.load() == kListed) ::unlink(slot.path);
}

PendingFile::~PendingFile() {
    if (begun) Discard();
}

bool PendingFile::Begin(const std::string& path, std::string& error, bool makeFolders) {
    if (begun) Discard();
    finalPath = path;
    writePath = path;
    direct = true;
    struct stat status {};
    if (path == "-" || (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))) {
        begun = true;  // written in place: a folder fails as the writer opens it, with its own message
        return true;
    }
    namespace fs = std::filesystem;
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    if (makeFolders && !parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        error = "cannot create folder " + parent.string() + ": " + ec.message();
        return false;
    }
    direct = false;
    writePath = TemporaryNameOf(path);
    slot = list(writePath);
    begun = true;
    pushing = !removedOnceJoined();
    pushedUpTo = 0;
    lastPushFrom = 0;
    return true;
}

void PendingFile::forget() {
    unlist(slot);
    slot = -1;
    begun = false;
    if (pushDescriptor >= 0) ::close(pushDescriptor);
    pushDescriptor = -1;
    pushing = false;
}

void PendingFile::PushWritten() {
    if (!begun || !pushing) return;
    if (pushDescriptor < 0) {
        pushDescriptor = ::open(writePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (pushDescriptor < 0) {
            pushing = false;  // only a head start: the fsync before the rename still brings it all
            return;
        }
    }
    struct stat status {};
    if (::fstat(pushDescriptor, &status) != 0) return;
    const long long size = status.st_size;
    if (size - pushedUpTo >= kPushedStretch) push(pushedUpTo, size);
}

void PendingFile::push(long long from, long long to) {
    // The stretch before the last one sent is waited for, so that the pages on their way to the
    // disk stay a few stretches however fast the writer is; the last one and this one go on
    // while the writer does.
    if (lastPushFrom > 0) ::sync_file_range(pushDescriptor, 0, lastPushFrom, SYNC_FILE_RANGE_WAIT_BEFORE);
    ::sync_file_range(pushDescriptor, from, to - from, SYNC_FILE_RANGE_WRITE);
    lastPushFrom = from;
    pushedUpTo = to;
}

bool PendingFile::CloseAndKeep(int descriptor, bool written, std::string& error) {
    // A full disk can show only at close, when the last blocks are written out.
    if (::close(descriptor) != 0 && written) {
        error = "cannot write " + finalPath + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) {
        Discard();
        return false;
    }
    return Keep(error);
}

bool PendingFile::Keep(std::string& error) {
    if (!begun) return false;
    if (direct) {
        forget();
        return true;
    }
    if (!scratchRun()) {
        syncToDisk(writePath);
    } else if (pushing && pushDescriptor >= 0) {
        // Taken over as a joined file, which is brought to the disk then: its last stretch goes now.
        struct stat status {};
        if (::fstat(pushDescriptor, &status) == 0 && status.st_size > pushedUpTo)
            ::sync_file_range(pushDescriptor, pushedUpTo, status.st_size - pushedUpTo, SYNC_FILE_RANGE_WRITE);
    }
    const bool renamed = std::rename(writePath.c_str(), finalPath.c_str()) == 0;
    if (!renamed) {
        error = "cannot rename " + writePath + " to " + finalPath + ": " + std::strerror(errno);
        std::remove(writePath.c_str());
    }
    forget();
    return renamed;
}

void PendingFile::Discard() {
    if (!begun) return;
    if (!direct) std::remove(writePath.c_str());
    forget();
}

bool PendingFile::Finish(bool written, std::string& error) {
    if (!written || HowTheRunEnds() == RunEnd::Failed) {
        Discard();
        return false;
    }
    return Keep(error);
}
