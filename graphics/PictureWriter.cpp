#include "PictureWriter.h"

#include <cstring>

#include "PendingFile.h"
#include "PngFile.h"

PictureWriter::PictureWriter() : worker(&PictureWriter::run, this) {}

PictureWriter::~PictureWriter() {
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return !pending && !busy; });
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

void PictureWriter::write(const std::string& path, const unsigned char* rgbBottomUp, int width, int height) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return !pending; });
    nextPath = path;
    next.resize(static_cast<std::size_t>(3) * width * height);  // reused: same size every event
    std::memcpy(next.data(), rgbBottomUp, next.size());
    nextWidth = width;
    nextHeight = height;
    pending = true;
    guard.unlock();
    changed.notify_all();
}

void PictureWriter::flush() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return !pending && !busy; });
}

std::vector<std::string> PictureWriter::takeFailures() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> taken;
    taken.swap(failures);
    return taken;
}

void PictureWriter::run() {
    std::vector<unsigned char> picture;
    std::string path;
    for (;;) {
        int width = 0, height = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return pending || stopping; });
            if (!pending) return;
            picture.swap(next);  // the caller fills the other buffer meanwhile
            path.swap(nextPath);
            width = nextWidth;
            height = nextHeight;
            pending = false;
            busy = true;
        }
        changed.notify_all();
        // Under a temporary name until the picture is whole (see PendingFile.h).
        std::string reason;
        PendingFile file;
        bool written = file.Begin(path, reason, false) &&
                       writePng(file.WritePath(), picture.data(), width, height, &reason);
        if (written)
            written = file.Keep(reason);
        else
            file.Discard();
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!written) failures.push_back("cannot write " + path + ": " + reason);
            busy = false;
        }
        changed.notify_all();
    }
}
