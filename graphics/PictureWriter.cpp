/*
 * Passes pictures through two hand-over points under one mutex: a single waiting slot filled by
 * the caller, then a ring of written files that await their final names. Compressing and renaming
 * run with the mutex released, so flags mark that work as under way. Caller, encoder and namer
 * wait on the same condition variable for different conditions, which is why it is signalled with
 * notify_all.
 */
#include "PictureWriter.h"

#include <pthread.h>

#include <cstring>

// The threads are the last members declared, so the mutex, flags and ring they use at once are
// already initialised.
PictureWriter::PictureWriter()
    : encoder(&PictureWriter::encodeAll, this), namer(&PictureWriter::nameAll, this) {
    // Named for profilers and top (at most 15 characters).
    pthread_setname_np(encoder.native_handle(), "zephor-png");
    pthread_setname_np(namer.native_handle(), "zephor-files");
}

PictureWriter::~PictureWriter() {
    {
        std::unique_lock<std::mutex> guard(lock);
        // Once idle, neither thread has work left, so both leave their loops when they see
        // stopping.
        changed.wait(guard, [this] { return idle(); });
        stopping = true;
    }
    changed.notify_all();
    encoder.join();
    namer.join();
}

void PictureWriter::write(const std::string& path, const unsigned char* pixelsBottomUp, int width, int height,
                          int bytesPerPixel) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return !pending; });
    nextPath = path;
    next.resize(static_cast<std::size_t>(bytesPerPixel) * width * height);  // reused: same size every event
    std::memcpy(next.data(), pixelsBottomUp, next.size());
    nextWidth = width;
    nextHeight = height;
    nextBytesPerPixel = bytesPerPixel;
    pending = true;
    guard.unlock();
    changed.notify_all();
}

void PictureWriter::flush() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return idle(); });
}

std::vector<std::string> PictureWriter::takeFailures() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> taken;
    taken.swap(failures);
    return taken;
}

void PictureWriter::encodeAll() {
    PngFile png;
    std::vector<unsigned char> picture;
    std::string path;
    for (;;) {
        int width = 0, height = 0, bytesPerPixel = 3;
        PendingFile* file = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock);
            // A place among the files to name first, so that a slow disk holds the run back
            // instead of filling the memory.
            changed.wait(guard, [this] { return (pending && filesToName < kFilesToName) || stopping; });
            if (!pending) return;
            picture.swap(next);  // the caller fills the other buffer meanwhile
            path.swap(nextPath);
            width = nextWidth;
            height = nextHeight;
            bytesPerPixel = nextBytesPerPixel;
            pending = false;
            // Set under the same lock that clears pending, so that idle() cannot turn true between
            // the two.
            encoding = true;
            // Only this thread fills the place after the last file to name.
            file = &toName[(firstToName + filesToName) % kFilesToName];
        }
        changed.notify_all();
        // Under a temporary name until the picture is whole (see PendingFile.h).
        std::string reason;
        bool written = file->Begin(path, reason, false) &&
                       png.Write(file->WritePath(), picture.data(), width, height, bytesPerPixel, &reason);
        if (!written) file->Discard();
        {
            std::lock_guard<std::mutex> guard(lock);
            // A failed file is not counted, so the next picture takes the same place in the ring.
            if (written)
                ++filesToName;
            else
                failures.push_back("cannot write " + path + ": " + reason);
            encoding = false;
        }
        changed.notify_all();
    }
}

void PictureWriter::nameAll() {
    for (;;) {
        PendingFile* file = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock);
            // A picture still being encoded may yet add a file, so stopping alone does not end
            // this thread.
            changed.wait(guard, [this] { return filesToName > 0 || (stopping && !pending && !encoding); });
            if (filesToName == 0) return;
            file = &toName[firstToName];
            naming = true;
        }
        std::string reason;
        const std::string path = file->FinalPath();
        const bool kept = file->Keep(reason);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!kept) failures.push_back("cannot write " + path + ": " + reason);
            // The place is given up only after Keep, so the encoder cannot refill it too early.
            // Start and count change together, which leaves the encoder's own place unmoved: (3 +
            // 2) % 4 = 1 before, (0 + 1) % 4 = 1 after.
            firstToName = (firstToName + 1) % kFilesToName;
            --filesToName;
            naming = false;
        }
        changed.notify_all();
    }
}
